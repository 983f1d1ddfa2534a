// The three push buttons as a user presses them: when each fires, what it shows while pressed, held or flashing,
// how the owner's tick settles a flash, and what each look draws.
#include "ui/controls/Button.h"
#include "platform/visage/RecordingCanvas.h"
#include "tests/ui/controls/ControlDriver.h"
#include "ui/controls/HoldButton.h"
#include "ui/controls/MomentaryButton.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using TessaloomTest::ControlDriver;
using namespace TessaloomUI;

// Exercises the push buttons through simulated mouse events and a recording canvas, checking
// callbacks, state flags, redraw requests and drawing calls. Parameterised cases pair a gesture or
// a release time with its outcome, while table-driven tests walk one object through steps that
// build on each other. The ControlDriver clears the recorded damage at each query, so a redraw
// expectation covers what happened since the previous query. Timed buttons read a ManualClock, so
// time stands still until the test moves it.
struct ButtonCase
{
  const char* name;
  bool enabled;
  // Gets the button as well as the driver, so that a case can change the button's state between
  // two events.
  std::function<void(ControlDriver&, Button&)> gesture;
  int clicks;
  bool pressedAfter;
  // Covers the gesture as a whole: true if at least one of its events asked for a redraw.
  bool redraw;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ButtonCase; failures then show the case name instead of raw bytes.
void PrintTo(const ButtonCase& c, std::ostream* os) { *os << c.name; }

class ButtonPress : public testing::TestWithParam<ButtonCase>
{
};

TEST_P(ButtonPress, FiresAtMouseDownOnly)
{
  const ButtonCase& c = GetParam();
  Button button;
  button.enabled = c.enabled;
  int clicks = 0;
  button.setOnClick([&] { ++clicks; });
  // Declared after the button so that it is destroyed first and detaches the button from its root
  // while the button still exists. Its constructor also clears the damage from placing the button.
  ControlDriver driver(button, 5, 5, 60, 24);
  c.gesture(driver, button);
  EXPECT_EQ(clicks, c.clicks);
  EXPECT_EQ(button.isPressed(), c.pressedAfter);
  EXPECT_EQ(driver.takeRedraw(), c.redraw);
}

INSTANTIATE_TEST_SUITE_P(
  Cases, ButtonPress,
  testing::Values(
    ButtonCase{"pressFiresAndShowsPressed", true, [](ControlDriver& d, Button&) { d.press(30, 12); }, 1, true, true},
    ButtonCase{"releaseDoesNotFireAgain", true, [](ControlDriver& d, Button&) { d.click(30, 12); }, 1, false, true},
    ButtonCase{"holdingDoesNotRepeat", true,
               [](ControlDriver& d, Button&)
               {
                 // The moves stay inside the 60 by 24 button, so the single expected click comes
                 // from the press, and neither dragging nor releasing adds one.
                 d.press(30, 12);
                 d.move(31, 12);
                 d.move(40, 20);
                 d.release(40, 20);
               },
               1, false, true},
    ButtonCase{"doubleClickFiresTwice", true, [](ControlDriver& d, Button&) { d.doubleClick(30, 12); }, 2, false, true},
    ButtonCase{"disabledIgnoresThePress", false, [](ControlDriver& d, Button&) { d.press(30, 12); }, 0, false, false},
    ButtonCase{"releaseClearsPressedEvenWhenDisabled", true,
               [](ControlDriver& d, Button& b)
               {
                 // Disabling between press and release must not leave the button stuck: the
                 // release still clears the pressed state, and the click count stays at the one
                 // from the press.
                 d.press(30, 12);
                 b.enabled = false;
                 d.release(30, 12);
               },
               1, false, true}),
  [](const auto& p) { return std::string(p.param.name); });

// The steps share one button, so each row depends on the row before. A count of 5 is stored as 3,
// the following 3 with the same colour changes nothing and asks for no redraw, and then a new
// colour alone is enough for one. At the low end, 0 and -4 both become 1.
TEST(ButtonHeadCount, ClampsAndRedrawsOnlyOnChange)
{
  Button button;
  ControlDriver driver(button, 0, 0, 90, 22);
  const struct
  {
    int count;
    uint32_t colour;
    int stored;
    bool redraw;
  } steps[] = {{0, 0xFFB65E45, 1, true}, {5, 0xFFB65E45, 3, true}, {3, 0xFFB65E45, 3, false},
               {3, 0xFF527F65, 3, true}, {2, 0xFF527F65, 2, true}, {-4, 0xFF527F65, 1, true}};
  for (const auto& s : steps)
  {
    button.setHeadCount(s.count, s.colour);
    EXPECT_EQ(button.headCount(), s.stored) << s.count;
    EXPECT_EQ(button.accent(), s.colour);
    EXPECT_EQ(driver.takeRedraw(), s.redraw) << s.count;
  }
}

TEST(ButtonDrawing, HeadCountDotsAndRings)
{
  Button button;
  button.setBounds(0, 0, 90, 22);
  button.setHeadCount(2, 0xFF527F65);
  visage::RecordingCanvas canvas;
  button.draw(canvas);
  std::vector<std::pair<float, uint32_t>> circles;
  for (const auto* c : canvas.callsNamed("circle"))
    circles.emplace_back(c->args[0], c->brush.colour());
  // Two heads fill the dots at x 59 and 67, 8 apart. The third dot appears twice at x 75 because a
  // smaller-looking ring is made by painting a second circle over the first, so the order of the
  // calls matters here.
  const std::vector<std::pair<float, uint32_t>> expected = {
    {59, 0xFF527F65}, {67, 0xFF527F65}, {75, 0xFF6B5E48}, {75, 0xFFF1EADB}};
  EXPECT_EQ(circles, expected);
  EXPECT_EQ(canvas.callsNamed("text")[0]->text, "HEADS");
}

TEST(ButtonDrawing, HeadCountCaptionEndsBeforeTheFirstDotAtTheWidthItAsksFor)
{
  // The text scales of the editor at its minimum size, between that and the default size, and at the default size.
  for (const float scale : {0.54f, 0.8f, 1.0f})
  {
    SCOPED_TRACE(scale);
    Button button;
    // The width must come from the same scale the canvas gets below, since the caption grows with
    // the text scale and would otherwise be measured against the wrong room.
    button.setBounds(0, 0, Button::widthForHeadCount(scale), 11);
    button.setHeadCount(3, 0xFFB65E45);
    visage::RecordingCanvas canvas;
    canvas.setTextScale(scale);
    button.draw(canvas);
    const auto* caption = canvas.callsNamed("text")[0];
    ASSERT_EQ(caption->text, "HEADS");
    const auto* firstDot = canvas.callsNamed("circle")[0];
    // A circle's arguments are centre x, centre y and radius, so the right side is the dot's left
    // edge. Three heads or fewer, the first dot marks the limit for the caption.
    EXPECT_LT(caption->laidOut.right(), firstDot->args[0] - firstDot->args[2]);
  }
}

TEST(ButtonDrawing, TransportIconsAndStates)
{
  // Play, record and stop expect one filled background, while open and gear expect none and show
  // their state through the icon's colour alone, if at all.
  const struct
  {
    int32_t icon;
    bool lit;
    const char* op;  // the icon's drawing call
    uint32_t iconColour;
    int backgrounds;  // filled rounded rectangle behind the icon
  } cases[] = {
    {Button::kIconPlay, false, "triangle", 0xFF5F5B57, 1},  {Button::kIconPlay, true, "triangle", 0xFFFFFFFF, 1},
    {Button::kIconRecord, false, "circle", 0xFFE03030, 1},  {Button::kIconRecord, true, "circle", 0xFFFFFFFF, 1},
    {Button::kIconStop, false, "fillPath", 0xFF6B5E48, 1},  {Button::kIconOpen, false, "strokePath", 0xFF6B5E48, 0},
    {Button::kIconOpen, true, "strokePath", 0xFFB65E45, 0}, {Button::kIconGear, false, "strokePath", 0xFF6B5E48, 0},
  };
  for (const auto& c : cases)
  {
    Button button;
    button.setBounds(0, 0, 36, 30);
    button.transportLook = true;
    button.iconKind = c.icon;
    button.lit = c.lit;
    visage::RecordingCanvas canvas;
    button.draw(canvas);
    // Fatal on purpose, because the next check indexes the first call and needs it to exist.
    ASSERT_EQ(canvas.callsNamed(c.op).size(), 1u) << c.icon;
    EXPECT_EQ(canvas.callsNamed(c.op)[0]->brush.colour(), c.iconColour) << c.icon;
    EXPECT_EQ(static_cast<int>(canvas.callsNamed("roundedRectangle").size()), c.backgrounds) << c.icon;
    if (c.icon == Button::kIconRecord)
    {
      // One icon unit for a height of 30 is 30 * 0.38 / 12 = 0.95, so the record dot has radius
      // 5.7 when unlit and 6.175 when lit.
      const float u = 30 * 0.38f / 12;
      EXPECT_FLOAT_EQ(canvas.callsNamed("circle")[0]->args[2], (c.lit ? 6.5f : 6.0f) * u);
    }
    if (c.icon == Button::kIconGear)
    {
      EXPECT_EQ(canvas.callsNamed("ring").size(), 1u) << "the gear's hole";
    }
  }
}

TEST(ButtonDrawing, PlainLabelAndDisabledVeil)
{
  Button button;
  button.setBounds(0, 0, 60, 20);
  button.label = "RESET";
  for (const auto& [lit, enabled] : {std::pair{false, true}, {true, true}, {false, false}})
  {
    button.lit = lit;
    button.enabled = enabled;
    visage::RecordingCanvas canvas;
    button.draw(canvas);
    const auto texts = canvas.callsNamed("text");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0]->brush.colour(), lit ? 0xFFFFFFFFu : 0xFF6B5E48u);
    EXPECT_EQ(texts[0]->fontName.find("JetBrains") != std::string::npos, true);
    // The veil has to be the last call so that it covers the label too. Comparing with the negated
    // flag checks both directions: present when disabled, absent as the last call when enabled.
    const auto& last = canvas.calls().back();
    EXPECT_EQ(last.op == "roundedRectangle" && last.brush.colour() == 0x80302A23u, !enabled);
  }
}

// A clock the test steps by hand.
struct ManualClock
{
  // Shared with the functions handed out below, so set() is seen by a button that already holds
  // its clock. Times passed to set() count from 100 seconds.
  std::shared_ptr<double> now = std::make_shared<double>(100.0);
  ClockFunction function() const
  {
    return [t = now] { return *t; };
  }
  void set(double seconds) { *now = 100.0 + seconds; }
};

TEST(MomentaryButton, FiresOnEveryPressAndTheTickSettlesTheFlash)
{
  MomentaryButton button;
  ManualClock clock;
  button.setClock(clock.function());
  int presses = 0;
  button.setOnPress([&] { ++presses; });
  ControlDriver driver(button, 0, 0, 60, 20);

  const struct
  {
    double at;
    const char* action;  // "press", "tick" or "disable"
    int presses;
    bool flashing;
    bool settled;
    bool redraw;
  } steps[] = {
    {0.0, "press", 1, true, false, true},  {0.1, "press", 2, true, false, true},  // the second press restarts it
    {0.3, "tick", 2, true, false, true},   {0.33, "tick", 2, false, true, true},  // 0.22 after the second press
    {0.4, "tick", 2, false, true, false},  {0.5, "disable", 2, false, true, false},
    {0.6, "press", 2, false, true, false},
  };
  for (const auto& s : steps)
  {
    // Time moves before the action, so a press or tick at this step already sees the new time.
    clock.set(s.at);
    if (std::string(s.action) == "press")
      driver.click(10, 10);
    else if (std::string(s.action) == "tick")
      button.tick();
    else
      button.disabled = true;
    EXPECT_EQ(presses, s.presses) << s.at;
    EXPECT_EQ(button.isFlashing(), s.flashing) << s.at;
    EXPECT_EQ(button.flashSettled, s.settled) << s.at;
    // Reading the damage also clears it, so a row with no redraw proves that its own action asked
    // for none.
    EXPECT_EQ(driver.takeRedraw(), s.redraw) << s.at;
  }
}

TEST(MomentaryButton, DisabledDrawsItsIdleLookFaded)
{
  MomentaryButton button;
  button.setBounds(0, 0, 60, 20);
  button.setLabel("Capture");
  button.disabled = true;
  for (bool bevel : {false, true})
  {
    button.bevelLook = bevel;
    visage::RecordingCanvas canvas;
    button.draw(canvas);
    const auto texts = canvas.callsNamed("text");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0]->brush.colour(), bevel ? 0x66FFFFFFu : 0x6630281Fu);
    // The two looks fade differently: the bevelled one lays a veil over its face, the flat one
    // draws the face itself at alpha 0x66. Each run expects its own way and rejects the other.
    bool veiled = false, fadedFace = false;
    for (const auto* r : canvas.callsNamed("roundedRectangle"))
    {
      veiled |= r->brush.colour() == 0x99E5D9BFu;
      fadedFace |= r->brush.colour() == 0x66DDD4C4u;
    }
    EXPECT_EQ(veiled, bevel);
    EXPECT_EQ(fadedFace, !bevel);
  }
}

// One hold, timed in seconds from the press. The two flags separate disabling before the press,
// which blocks it, from disabling during the hold, which does not cancel it.
struct HoldCase
{
  const char* name;
  double releaseAt;
  bool disableWhileHeld;
  bool disabledBefore;
  int fired;
};

void PrintTo(const HoldCase& c, std::ostream* os) { *os << c.name; }

class HoldButtonRelease : public testing::TestWithParam<HoldCase>
{
};

TEST_P(HoldButtonRelease, FiresOnlyAfterALongEnoughHold)
{
  const HoldCase& c = GetParam();
  HoldButton button;
  ManualClock clock;
  button.setClock(clock.function());
  button.disabled = c.disabledBefore;
  int fired = 0;
  button.onHold = [&] { ++fired; };
  ControlDriver driver(button, 0, 0, 60, 20);
  clock.set(0);
  driver.press(10, 10);
  EXPECT_EQ(button.isHeld(), !c.disabledBefore);
  // Half the release time can already exceed the 0.9 second threshold: for muchLonger it is 2.5.
  // The check below therefore shows that the callback waits for the release, however long the hold
  // lasts.
  clock.set(c.releaseAt / 2);
  driver.move(12, 10);
  EXPECT_EQ(fired, 0) << "nothing fires while held";
  if (c.disableWhileHeld)
    button.disabled = true;
  clock.set(c.releaseAt);
  driver.release(12, 10);
  EXPECT_FALSE(button.isHeld());
  EXPECT_EQ(fired, c.fired);
  // The flash confirms a completed hold, so a release that came too early leaves the button
  // without one.
  EXPECT_EQ(button.isFlashing(), c.fired == 1);
  // Taking the time 0.23 past the release is enough for the flash to end by the clock alone; no
  // tick is called here.
  clock.set(c.releaseAt + 0.23);
  EXPECT_FALSE(button.isFlashing());
}

// 0.89 and 0.9 sit on either side of the threshold, which itself counts as long enough.
INSTANTIATE_TEST_SUITE_P(Cases, HoldButtonRelease,
                         testing::Values(HoldCase{"tooShort", 0.89, false, false, 0},
                                         HoldCase{"exactlyLongEnough", 0.9, false, false, 1},
                                         HoldCase{"muchLonger", 5.0, false, false, 1},
                                         HoldCase{"disabledMeanwhileStillReleases", 1.0, true, false, 1},
                                         HoldCase{"disabledBeforeIgnoresThePress", 1.0, false, true, 0}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(HoldButton, ProgressBarGrowsUpwardsAndStaysFull)
{
  HoldButton button;
  ManualClock clock;
  button.setClock(clock.function());
  button.setBounds(0, 0, 60, 20);
  button.colour = 0xFF527F65;
  clock.set(0);
  button.mouseDown({});
  // Progress is the held time divided by 0.9 and stops at 1, so 0.45 gives 0.5 and 3.0 still gives
  // 1. With a height of 20, half progress puts the bar's top at 10 and makes it 10 high, which
  // keeps its foot on the lower edge.
  for (const auto& [at, p] : {std::pair{0.45, 0.5f}, {0.9, 1.0f}, {3.0, 1.0f}})
  {
    clock.set(at);
    visage::RecordingCanvas canvas;
    button.draw(canvas);
    const auto& bar = canvas.calls().back();
    ASSERT_EQ(bar.op, "rectangle");
    EXPECT_EQ(bar.brush.colour(), 0xFF527F65u);
    EXPECT_FLOAT_EQ(bar.args[0], 57);
    EXPECT_FLOAT_EQ(bar.args[1], (1 - p) * 20) << at;
    EXPECT_FLOAT_EQ(bar.args[3], p * 20) << at;
  }
  // The owner's tick keeps a held button redrawing, then settles the flash once.
  ControlDriver driver(button, 0, 0, 60, 20);
  // The button is still held from the direct mouseDown above, and the driver's constructor has
  // just cleared the damage, so this redraw request comes from the tick.
  button.tick();
  EXPECT_TRUE(driver.takeRedraw());
  clock.set(4.0);
  button.mouseUp({});
  EXPECT_FALSE(button.flashSettled);
  // 0.3 seconds after the release the flash is over, but flashSettled turns true only when the
  // owner ticks. The redraw check after that tick clears the damage, so the last tick is judged
  // alone.
  clock.set(4.3);
  button.tick();
  EXPECT_TRUE(button.flashSettled);
  EXPECT_TRUE(driver.takeRedraw());
  button.tick();
  EXPECT_FALSE(driver.takeRedraw());
}
}  // namespace
