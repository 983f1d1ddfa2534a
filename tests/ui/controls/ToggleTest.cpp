// The toggle, sliding switch and transpose-mode switch as a user clicks them, and what their looks draw.
#include "ui/controls/Toggle.h"
#include "platform/visage/RecordingCanvas.h"
#include "tests/ui/controls/ControlDriver.h"
#include "ui/controls/ToggleSwitch.h"
#include "ui/controls/TransposeModeSwitch.h"

#include <gtest/gtest.h>

namespace
{
using TessaloomTest::ControlDriver;
using namespace TessaloomUI;

// One click on a toggle 80 wide: the look and state before it, where it lands, and the state,
// reports and redraw expected after it. The cases are filled in by position, so the four flags
// must keep their order.
struct ToggleCase
{
  const char* name;
  bool split, checkbox, disabled, on;
  float clickX;  // frame is 80 wide
  bool onAfter;
  std::vector<bool> reports;
  bool redraw;
};

// Lets GoogleTest show a failing case by its name.
void PrintTo(const ToggleCase& c, std::ostream* os) { *os << c.name; }

class ToggleClick : public testing::TestWithParam<ToggleCase>
{
};

// State, report and redraw have to agree: a click that changes nothing must neither call the
// callback nor ask for a redraw.
TEST_P(ToggleClick, StateReportsAndRedraw)
{
  const ToggleCase& c = GetParam();
  Toggle toggle;
  toggle.splitLook = c.split;
  toggle.checkboxLook = c.checkbox;
  toggle.disabled = c.disabled;
  toggle.on = c.on;
  std::vector<bool> reports;
  toggle.setOnToggle([&](bool on) { reports.push_back(on); });
  ControlDriver driver(toggle, 10, 10, 80, 20);
  // The position is relative to the toggle, which itself sits at (10, 10), so an x of 40 is the
  // exact middle.
  driver.click(c.clickX, 10);
  EXPECT_EQ(toggle.on, c.onAfter);
  EXPECT_EQ(reports, c.reports);
  EXPECT_EQ(driver.takeRedraw(), c.redraw);
}

// The flags are split, checkbox, disabled and on. Without the split look the position does not
// matter, so 10 and 70 both flip. With it, x from 40 up chooses on and less chooses off, whatever
// the state was.
INSTANTIATE_TEST_SUITE_P(
  Cases, ToggleClick,
  testing::Values(ToggleCase{"flipsOn", false, false, false, false, 10, true, {true}, true},
                  ToggleCase{"flipsOff", false, false, false, true, 70, false, {false}, true},
                  ToggleCase{"disabledIgnores", false, false, true, false, 10, false, {}, false},
                  ToggleCase{"checkboxDisabledIgnores", false, true, true, true, 10, true, {}, false},
                  ToggleCase{"splitRightHalfIsSync", true, false, false, false, 60, true, {true}, true},
                  ToggleCase{"splitExactMiddleIsSync", true, false, false, false, 40, true, {true}, true},
                  ToggleCase{"splitJustLeftOfMiddleIsFree", true, false, false, true, 39.99f, false, {false}, true},
                  ToggleCase{"splitChosenHalfDoesNothing", true, false, false, true, 70, true, {}, false},
                  ToggleCase{"splitDisabledIgnores", true, false, true, false, 70, false, {}, false}),
  [](const auto& p) { return std::string(p.param.name); });

// The second press of a double click counts like the first, so the toggle ends where it began but
// reports both changes. The parameterised tests run as Cases/ToggleClick, so this plain test can
// share the name without a clash of fixtures.
TEST(ToggleClick, DoubleClickFlipsTwice)
{
  Toggle toggle;
  std::vector<bool> reports;
  toggle.setOnToggle([&](bool on) { reports.push_back(on); });
  ControlDriver driver(toggle, 0, 0, 60, 20);
  driver.doubleClick(10, 10);
  EXPECT_EQ(reports, (std::vector<bool>{true, false}));
}

TEST(ToggleLabel, SettingALabelDropsTheIcon)
{
  Toggle toggle;
  toggle.setBounds(0, 0, 40, 20);
  // The icon is set directly. The power icon consists of two stroked paths, and setLabel must
  // clear it, or the new caption would not be drawn.
  toggle.iconKind = Toggle::kIconPower;
  visage::RecordingCanvas withIcon;
  toggle.draw(withIcon);
  EXPECT_EQ(withIcon.callsNamed("strokePath").size(), 2u);
  toggle.setLabel("On");
  EXPECT_EQ(toggle.iconKind, Toggle::kIconNone);
  visage::RecordingCanvas withLabel;
  toggle.draw(withLabel);
  EXPECT_TRUE(withLabel.callsNamed("strokePath").empty());
  ASSERT_EQ(withLabel.callsNamed("text").size(), 1u);
  EXPECT_EQ(withLabel.callsNamed("text")[0]->text, "On");
}

// The outline's alpha is 200 × glow with the glow held at 1, so 0.5 gives 100 and 3.0 still gives
// 200. For a glow of 0.01 no outline is drawn, which the table marks with -1.
TEST(ToggleDrawing, GlowOutlineAlpha)
{
  // The first pair is spelled out because the element type is deduced from it; the bare braces
  // that follow take the same type.
  for (const auto& [glow, alpha] : {std::pair{0.01f, -1}, {0.5f, 100}, {1.0f, 200}, {3.0f, 200}})
  {
    Toggle toggle;
    toggle.setBounds(0, 0, 60, 20);
    toggle.glow = glow;
    visage::RecordingCanvas canvas;
    toggle.draw(canvas);
    const visage::RecordingCanvas::Call* outline = nullptr;
    // The glow starts 1.5 px outside the toggle. That x tells it from any border the look draws
    // itself.
    for (const auto* b : canvas.callsNamed("roundedRectangleBorder"))
      if (b->args[0] == -1.5f)
        outline = b;
    if (alpha < 0)
    {
      EXPECT_EQ(outline, nullptr) << glow;
      continue;
    }
    // Stops the test here if there was no outline, since the next line dereferences the pointer.
    ASSERT_NE(outline, nullptr) << glow;
    EXPECT_EQ(outline->brush.colour(), (static_cast<uint32_t>(alpha) << 24) | 0xB65E45u) << glow;
  }
}

// Disabling keeps the colour of the state and lowers the alpha to 0x66, 0.4 × 255. The filled pill
// needs white text while on, where the other two variants turn the text to the accent colour.
TEST(ToggleDrawing, ForegroundColourByVariantStateAndDisabled)
{
  const struct
  {
    int32_t variant;
    bool on, disabled;
    uint32_t ink;
  } cases[] = {
    {Toggle::kTinted, true, false, 0xFFB65E45},      {Toggle::kTinted, false, false, 0xFF6B5E48},
    {Toggle::kTinted, false, true, 0x666B5E48},      {Toggle::kOutlinedPill, true, false, 0xFFFFFFFF},
    {Toggle::kOutlinedPill, true, true, 0x66FFFFFF}, {Toggle::kTextOnly, false, false, 0xFF3A3028},
    {Toggle::kTextOnly, true, false, 0xFFB65E45},
  };
  for (const auto& c : cases)
  {
    Toggle toggle;
    toggle.setBounds(0, 0, 60, 20);
    toggle.setLabel("Loop");
    toggle.lookVariant = c.variant;
    toggle.on = c.on;
    toggle.disabled = c.disabled;
    visage::RecordingCanvas canvas;
    toggle.draw(canvas);
    // The check must end the test when it fails, because the next line takes the first element.
    ASSERT_EQ(canvas.callsNamed("text").size(), 1u);
    EXPECT_EQ(canvas.callsNamed("text")[0]->brush.colour(), c.ink) << c.variant << c.on << c.disabled;
    if (c.variant == Toggle::kTextOnly)
    {
      EXPECT_TRUE(canvas.callsNamed("roundedRectangle").empty()) << "no background";
    }
  }
}

TEST(ToggleDrawing, IndicatorLightUpperCasesItsLabelAndCheckboxStaysUndimmed)
{
  Toggle light;
  light.setBounds(0, 0, 80, 20);
  light.lookVariant = Toggle::kIndicatorLight;
  // The é is two bytes, neither of them an ASCII letter, so upper-casing leaves both alone and the
  // UTF-8 stays whole.
  light.setLabel("Loop \xC3\xA9");
  visage::RecordingCanvas canvas;
  light.draw(canvas);
  ASSERT_EQ(canvas.callsNamed("text").size(), 1u);
  EXPECT_EQ(canvas.callsNamed("text")[0]->text, "LOOP \xC3\xA9") << "ASCII letters only";

  Toggle box;
  box.setBounds(0, 0, 80, 20);
  box.checkboxLook = true;
  box.setLabel("Sync");
  box.on = true;
  // A disabled checkbox takes no clicks, but its caption keeps the full ink, unlike the other
  // looks, which fade to 0x66.
  box.disabled = true;
  visage::RecordingCanvas boxCanvas;
  box.draw(boxCanvas);
  EXPECT_EQ(boxCanvas.callsNamed("segment").size(), 2u) << "the tick";
  EXPECT_EQ(boxCanvas.callsNamed("text")[0]->brush.colour(), 0xFF30281Fu);
}

// widthForCaption and draw have to agree for each look on what surrounds the caption. The test
// gives the toggle just the width it asks for and checks that no text is wider than the box it is
// drawn in.
TEST(ToggleDrawing, EachCaptionLookFitsItsCaptionAtTheWidthItAsksFor)
{
  constexpr float kSmallScale = 0.54f;
  for (int look = 0; look < 4; ++look)
  {
    SCOPED_TRACE(look);
    Toggle toggle;
    // Look 0 is the plain tinted one, 1 the checkbox, 2 the split and 3 the indicator light.
    toggle.checkboxLook = look == 1;
    toggle.splitLook = look == 2;
    toggle.lookVariant = look == 3 ? Toggle::kIndicatorLight : Toggle::kTinted;
    toggle.setLabel("Advanced");
    // The width depends on the look and the label, so it is asked for after both are set, and with
    // the same scale that the canvas uses below.
    toggle.setBounds(0, 0, toggle.widthForCaption(kSmallScale), 20);
    visage::RecordingCanvas canvas;
    canvas.setTextScale(kSmallScale);
    toggle.draw(canvas);
    // Without this check a look that drew no text would pass, as the loop would have nothing to
    // compare.
    ASSERT_FALSE(canvas.callsNamed("text").empty());
    for (const auto* text : canvas.callsNamed("text"))
      EXPECT_LE(text->laidOut.width, text->args[2] + 0.5f) << text->text << " is wider than its box";
  }
}

// The toggle is off, so FREE is the chosen half and has the light text, and SYNC has the dark ink.
// Both fade to alpha 0x66 alike, so the choice can still be read.
TEST(ToggleDrawing, SplitWordsFadeWhenDisabled)
{
  Toggle toggle;
  toggle.setBounds(0, 0, 80, 20);
  toggle.splitLook = true;
  toggle.disabled = true;
  visage::RecordingCanvas canvas;
  toggle.draw(canvas);
  const auto texts = canvas.callsNamed("text");
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0]->text, "FREE");
  EXPECT_EQ(texts[0]->brush.colour(), 0x66F1EADBu) << "chosen while off";
  EXPECT_EQ(texts[1]->text, "SYNC");
  EXPECT_EQ(texts[1]->brush.colour(), 0x6630281Fu);
}

TEST(ToggleSwitch, EveryClickFlipsAndReports)
{
  ToggleSwitch toggle;
  toggle.setLabel("Retrigger");
  std::vector<bool> reports;
  toggle.setOnToggle([&](bool on) { reports.push_back(on); });
  ControlDriver driver(toggle, 0, 0, 120, 20);
  // Three clicks, an odd number, leave the switch on, which the drawing checks below rely on.
  for (int i = 0; i < 3; ++i)
  {
    driver.click(5, 10);
    EXPECT_TRUE(driver.takeRedraw());
  }
  EXPECT_EQ(reports, (std::vector<bool>{true, false, true}));
  visage::RecordingCanvas canvas;
  toggle.draw(canvas);
  // The second circle is the knob. Its x of 20 is made of the on position, 14, and 6 more.
  EXPECT_EQ(canvas.callsNamed("circle")[1]->args[0], 14 + 6.0f) << "the knob sits right while on";
  EXPECT_EQ(canvas.callsNamed("text")[0]->brush.colour(), 0xFFB65E45u);
}

// A press at x with the mode before and after it, and whether onChange must be called.
struct TransposeCase
{
  float x;
  TransposeModeSwitch::Mode start, after;
  bool reported;
};

// The 90 px hold three segments of 30: Formant, Pitch and Both. 29.99 is still in the first and 30
// in the second. Positions outside are held at the nearest end, so -5 gives Formant and 150 gives
// Both.
TEST(TransposeModeSwitch, SegmentUnderThePointer)
{
  using Mode = TransposeModeSwitch::Mode;
  const TransposeCase cases[] = {
    {29.99f, Mode::Pitch, Mode::Formant, true}, {30.0f, Mode::Formant, Mode::Pitch, true},
    {89.0f, Mode::Formant, Mode::Both, true},   {150.0f, Mode::Formant, Mode::Both, true},
    {-5.0f, Mode::Both, Mode::Formant, true},   {45.0f, Mode::Pitch, Mode::Pitch, false},
  };
  for (const TransposeCase& c : cases)
  {
    TransposeModeSwitch sw;
    sw.setBounds(0, 0, 90, 20);
    sw.mode = c.start;
    std::vector<Mode> reports;
    // A press on the segment already chosen, such as 45 with Pitch, must not call this.
    sw.onChange = [&](Mode m) { reports.push_back(m); };
    visage::MouseEvent e;
    e.position = {c.x, 10};  // delivered directly: a window never sends presses outside the frame
    sw.mouseDown(e);
    EXPECT_EQ(sw.mode, c.after) << c.x;
    EXPECT_EQ(reports.size(), c.reported ? 1u : 0u) << c.x;
  }
  TransposeModeSwitch sw;
  sw.setBounds(0, 0, 90, 20);
  sw.mode = TransposeModeSwitch::Mode::Both;
  visage::RecordingCanvas canvas;
  sw.draw(canvas);
  const auto texts = canvas.callsNamed("text");
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[2]->text, "BOTH");
  // The chosen segment has the light text and the others the dark ink. The texts are recorded from
  // left to right, so index 2 is the last segment.
  EXPECT_EQ(texts[2]->brush.colour(), 0xFFF1EADBu);
  EXPECT_EQ(texts[0]->brush.colour(), 0xFF30281Fu);
}
}  // namespace
