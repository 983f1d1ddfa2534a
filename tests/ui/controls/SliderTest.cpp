// The slider's mapping from pointer to value, its gestures as a user makes them, and what each look draws.
#include "ui/controls/Slider.h"
#include "platform/visage/RecordingCanvas.h"
#include "tests/ui/controls/ControlDriver.h"
#include "ui/controls/ControlLook.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
using TessaloomTest::ControlDriver;
using TessaloomUI::Slider;

struct PointerCase
{
  const char* name;
  int orientation;
  float width, height;
  bool endLabels;
  float min, max;
  bool log;
  float x, y;
  float value;
};

// GoogleTest finds this overload by argument type and prints the case name in failure messages;
// without it, the struct would appear as raw bytes.
void PrintTo(const PointerCase& c, std::ostream* os) { *os << c.name; }

class SliderPointer : public testing::TestWithParam<PointerCase>
{
};

TEST_P(SliderPointer, ThumbLandsUnderThePointer)
{
  const PointerCase& c = GetParam();
  Slider slider;
  slider.setBounds(0, 0, c.width, c.height);
  slider.orientation = c.orientation;
  slider.minValue = c.min;
  slider.maxValue = c.max;
  slider.logScale = c.log;
  // One label is enough to shorten the track at both ends: it then runs from 36 to 164 instead of
  // 8 to 192, so its middle stays at 100.
  if (c.endLabels)
    slider.leftLabel = "L";
  std::vector<float> reported;
  slider.setOnValueChange([&](float v) { reported.push_back(v); });
  slider.setFromMouse(c.x, c.y);
  // The tolerance grows with the value, since float error does: about 0.006 at 632.456, but never
  // below 1e-4, so that results near zero are not held to an impossible precision.
  EXPECT_NEAR(slider.value, c.value, std::max(1e-4f, std::abs(c.value) * 1e-5f));
  // One pointer position makes exactly one report, clamped positions included. The assertion stops
  // the test before the read of the first entry if there was none.
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0], slider.value);
}

// A vertical track is inset by 26 at both ends, and y grows downwards, so at height 300 the
// maximum sits at 26 and the minimum at 274. At height 30 those insets would leave a negative
// length, yet y 26 must still give the maximum. On the log scale the middle is the geometric mean:
// 20 * sqrt(1000) = 632.456. A minimum of 0 has no logarithm, so that case maps linearly to 5. An
// empty range must give its single value, 3, whatever the position.
INSTANTIATE_TEST_SUITE_P(
  Cases, SliderPointer,
  testing::Values(PointerCase{"trackStart", 0, 200, 40, false, 0, 1, false, 8, 20, 0},
                  PointerCase{"trackEnd", 0, 200, 40, false, 0, 1, false, 192, 20, 1},
                  PointerCase{"trackMiddle", 0, 200, 40, false, 0, 1, false, 100, 20, 0.5f},
                  PointerCase{"leftOfTrackClamps", 0, 200, 40, false, 0, 1, false, -30, 20, 0},
                  PointerCase{"rightOfTrackClamps", 0, 200, 40, false, 0, 1, false, 260, 20, 1},
                  PointerCase{"labelsStart", 0, 200, 40, true, 0, 1, false, 36, 20, 0},
                  PointerCase{"labelsEnd", 0, 200, 40, true, 0, 1, false, 164, 20, 1},
                  PointerCase{"labelsMiddle", 0, 200, 40, true, 0, 1, false, 100, 20, 0.5f},
                  PointerCase{"verticalTopIsMaximum", 1, 40, 300, false, -1, 1, false, 20, 26, 1},
                  PointerCase{"verticalBottomIsMinimum", 1, 40, 300, false, -1, 1, false, 20, 274, -1},
                  PointerCase{"verticalAboveClamps", 1, 40, 300, false, -1, 1, false, 20, -50, 1},
                  PointerCase{"logMiddle", 0, 200, 40, false, 20, 20000, true, 100, 20, 632.456f},
                  PointerCase{"logWithZeroMinimumIsLinear", 0, 200, 40, false, 0, 10, true, 100, 20, 5},
                  PointerCase{"tinyVerticalKeepsATrack", 1, 40, 30, false, 0, 1, false, 20, 26, 1},
                  PointerCase{"emptyRange", 0, 200, 40, false, 3, 3, false, 150, 20, 3}),
  [](const auto& p) { return std::string(p.param.name); });

// (state, event) -> (value, reports, redraw) through the frame host, as the window delivers input.
struct GestureCase
{
  const char* name;
  bool active;
  float defaultValue;
  // Positions are relative to the slider, not to the place the driver gives it.
  std::function<void(ControlDriver&)> gesture;
  float value;
  // Counts callbacks over the whole gesture, not changes of value.
  int reports;
  bool redraw;
};

void PrintTo(const GestureCase& c, std::ostream* os) { *os << c.name; }

class SliderGesture : public testing::TestWithParam<GestureCase>
{
};

TEST_P(SliderGesture, ValueReportsAndRedraw)
{
  const GestureCase& c = GetParam();
  Slider slider;  // horizontal, 200 wide: the track runs from x 8 to 192
  // Starting off both the ends and the defaults used below makes an ignored gesture visible as an
  // unchanged 0.25.
  slider.value = 0.25f;
  slider.active = c.active;
  slider.defaultValue = c.defaultValue;
  int reports = 0;
  slider.setOnValueChange([&](float) { ++reports; });
  ControlDriver driver(slider, 10, 10, 200, 40);
  c.gesture(driver);
  EXPECT_NEAR(slider.value, c.value, 1e-5f);
  EXPECT_EQ(reports, c.reports);
  EXPECT_EQ(driver.takeRedraw(), c.redraw);
  // Holds after every gesture, including the presses an inactive slider ignores: no drag may
  // outlive its release.
  EXPECT_FALSE(slider.isDragging());
}

// A value is (x - 8) / 184: 100 gives 0.5 and 146 gives 0.75. The double click ends on the default
// but reports twice, and a default of 5 is clamped to the maximum, 1.
INSTANTIATE_TEST_SUITE_P(
  Cases, SliderGesture,
  testing::Values(
    GestureCase{"clickJumps", true, 0, [](ControlDriver& d) { d.click(100, 20); }, 0.5f, 1, true},
    GestureCase{"dragReportsEveryStep", true, 0,
                [](ControlDriver& d)
                {
                  // The press already sets 0.5 and reports it; the two moves bring the count to
                  // three, and the release adds none.
                  d.press(100, 20);
                  d.move(146, 20);
                  d.move(146, 25);  // same value again: still reported
                  d.release(146, 25);
                },
                0.75f, 3, true},
    GestureCase{"dragBeyondTheEndClamps", true, 0, [](ControlDriver& d) { d.drag(100, 20, 400, 90); }, 1.0f, 2, true},
    GestureCase{"doubleClickResets", true, 0.4f, [](ControlDriver& d) { d.doubleClick(150, 20); }, 0.4f, 2, true},
    GestureCase{"doubleClickClampsTheDefault", true, 5, [](ControlDriver& d) { d.doubleClick(150, 20); }, 1.0f, 2,
                true},
    GestureCase{"inactiveIgnoresPresses", false, 0, [](ControlDriver& d) { d.drag(100, 20, 150, 20); }, 0.25f, 0,
                true},  // the release still redraws
    GestureCase{"wheelIsNotHandled", true, 0, [](ControlDriver& d) { d.wheel(100, 20, 3); }, 0.25f, 0, false}),
  [](const auto& p) { return std::string(p.param.name); });

TEST(SliderGesture, ValueTextTurnsToTheAccentOnlyWhileHeldWithAFormatter)
{
  Slider slider;
  // A horizontal slider draws no text without a title, so the value text could not be observed if
  // this were left out.
  slider.title = "Mix";
  slider.valueText = "owner";
  slider.valueColour = 0xFF527F65;
  ControlDriver driver(slider, 0, 0, 200, 40);
  auto valueTextCall = [&]
  {
    visage::RecordingCanvas canvas;
    slider.draw(canvas);
    const auto texts = canvas.callsNamed("text");
    EXPECT_EQ(texts.size(), 2u);  // title and value
    // Returned as a copy, because the recorded calls belong to the canvas, which ends with this
    // lambda.
    return *texts.back();
  };
  EXPECT_EQ(valueTextCall().brush.colour(), TessaloomUI::kColourInk);
  driver.press(100, 20);
  EXPECT_EQ(valueTextCall().brush.colour(), TessaloomUI::kColourInk) << "no formatter: the owner's text, in ink";
  EXPECT_EQ(valueTextCall().text, "owner");
  driver.release(100, 20);

  // From here on the formatter supplies the text while the slider is held, in place of the
  // owner's: x 100 is 0.5, shown as "50".
  slider.setValueFormatter([](float v) { return std::to_string(static_cast<int>(v * 100)); });
  driver.press(100, 20);
  EXPECT_EQ(valueTextCall().brush.colour(), 0xFF527F65u);
  EXPECT_EQ(valueTextCall().text, "50");
  driver.release(100, 20);
  EXPECT_EQ(valueTextCall().brush.colour(), TessaloomUI::kColourInk);
}

TEST(SliderDrawing, WithoutATitleNoTextsAtAll)
{
  Slider slider;
  slider.setBounds(0, 0, 200, 40);
  slider.setValueFormatter([](float) { return "x"; });
  slider.valueText = "y";
  visage::RecordingCanvas canvas;
  slider.draw(canvas);
  EXPECT_TRUE(canvas.callsNamed("text").empty());
}

TEST(SliderDrawing, BipolarFillsFromTheCentreInTheAccent)
{
  Slider slider;
  slider.setBounds(0, 0, 200, 40);
  slider.bipolar = true;
  slider.minValue = -1;
  slider.value = -0.5f;  // thumb at x 54, centre at 100
  visage::RecordingCanvas canvas;
  slider.draw(canvas);
  // Without this flag the test would pass when no accent rectangle is drawn, as the loop would
  // check nothing.
  bool found = false;
  for (const auto* call : canvas.callsNamed("roundedRectangle"))
    if (call->brush.colour() == TessaloomUI::kColourAccent)
    {
      found = true;
      EXPECT_NEAR(call->args[0], 54, 1e-4);
      EXPECT_NEAR(call->args[2], 46, 1e-4);
    }
  EXPECT_TRUE(found);
}

struct FaderCase
{
  float min, max;
  // Listed from the top of the scale down, in drawing order. Marks below zero carry no minus sign:
  // the range -20 to 0 reads 0, 5, 10, 15, 20.
  std::vector<std::string> labels;
  // From -20 to 0 there is one tick for each of the four gaps between labels; the ranges that end
  // in infinity have one tick fewer than gaps.
  int minorTicks;
};

TEST(SliderDrawing, FaderScaleShowsOnlyMarksInsideTheRange)
{
  const FaderCase cases[] = {
    {-70, 12, {"12", "6", "0", "5", "10", "15", "20", "25", "30", "40", "60", "\xE2\x88\x9E"}, 10},
    {-70, 6, {"6", "0", "5", "10", "15", "20", "25", "30", "40", "60", "\xE2\x88\x9E"}, 9},
    {-20, 0, {"0", "5", "10", "15", "20"}, 4},
  };
  for (const FaderCase& c : cases)
  {
    Slider fader;
    fader.setBounds(0, 0, 50, 300);
    fader.orientation = 1;
    fader.verticalStyle = 1;
    fader.minValue = c.min;
    fader.maxValue = c.max;
    visage::RecordingCanvas canvas;
    fader.draw(canvas);
    std::vector<std::string> labels;
    int minor = 0;
    for (const auto& call : canvas.calls())
    {
      if (call.op == "text")
        labels.push_back(call.text);
      // The colour tells minor ticks apart from other rectangles the fader may draw.
      if (call.op == "rectangle" && call.brush.colour() == 0x606B5E48u)
        ++minor;
    }
    EXPECT_EQ(labels, c.labels) << c.min << ".." << c.max;
    EXPECT_EQ(minor, c.minorTicks) << c.min << ".." << c.max;
    if (c.max == 12)
    {
      // "12" at the top of the track (y 26) and infinity at the bottom (y 274), label boxes 8 high around them.
      const auto texts = canvas.callsNamed("text");
      // A box 8 high centred on its mark starts 4 above it, so at 22 here and at 270 for the last
      // label.
      EXPECT_NEAR(texts.front()->args[1], 26 - 4, 1e-4);
      EXPECT_NEAR(texts.back()->args[1], 274 - 4, 1e-4);
    }
  }
}

TEST(SliderDrawing, PlainVerticalValueTextIsAccentAwayFromTheDefault)
{
  Slider slider;
  slider.setBounds(0, 0, 40, 200);
  slider.orientation = 1;
  slider.valueText = "0.5";
  slider.defaultValue = 0.5f;
  for (const auto& [value, colour] : {std::pair{0.5f, TessaloomUI::kColourText}, {0.2f, TessaloomUI::kColourAccent}})
  {
    slider.value = value;
    visage::RecordingCanvas canvas;
    slider.draw(canvas);
    ASSERT_EQ(canvas.callsNamed("text").size(), 1u);
    EXPECT_EQ(canvas.callsNamed("text")[0]->brush.colour(), colour);
  }
}
}  // namespace
