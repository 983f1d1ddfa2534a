// The segmented control's choice under the pointer and what its looks draw.
#include "ui/controls/SegmentedControl.h"
#include "platform/visage/RecordingCanvas.h"
#include "tests/ui/controls/ControlDriver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using TessaloomTest::ControlDriver;
using TessaloomUI::SegmentedControl;

// Three segments share a width of 90, so each takes 30, and the driver's x counts from the
// control's own left edge. 29.9 still falls in the first segment; 30, exactly on a border, belongs
// to the one on its right.
TEST(SegmentedControl, ClickChoosesAndReportsEveryTime)
{
  SegmentedControl control;
  control.segments = {"A", "B", "C"};
  std::vector<int> reports;
  control.setOnChange([&](int i) { reports.push_back(i); });
  ControlDriver driver(control, 10, 10, 90, 20);
  const struct
  {
    float x;
    int chosen;
  } clicks[] = {{29.9f, 0}, {30, 1}, {89, 2}, {89, 2}, {45, 1}};
  // 89 comes twice in a row: the second click leaves the index as it was, yet must redraw and
  // report like the first, so each click adds an entry.
  std::vector<int> expected;
  for (const auto& c : clicks)
  {
    driver.click(c.x, 10);
    EXPECT_EQ(control.selectedIndex, c.chosen) << c.x;
    EXPECT_TRUE(driver.takeRedraw());
    expected.push_back(c.chosen);
  }
  EXPECT_EQ(reports, expected) << "the chosen segment reports again";

  // Positions a window would not deliver: outside the int range counts as the most negative int, so the first.
  for (const auto& [x, chosen] :
       {std::pair{-5.0f, 0}, std::pair{1e12f, 0}, std::pair{-1e12f, 0}, std::pair{std::nanf(""), 0}})
    EXPECT_EQ(control.segmentAt(x), chosen) << x;
}

// The area is 90 by 20, so it is the lack of segments, not of size, that leaves the click without
// effect and the canvas without calls.
TEST(SegmentedControl, EmptyDrawsNothingAndIgnoresClicks)
{
  SegmentedControl control;
  int reports = 0;
  control.setOnChange([&](int) { ++reports; });
  ControlDriver driver(control, 0, 0, 90, 20);
  driver.click(10, 10);
  EXPECT_EQ(reports, 0);
  EXPECT_FALSE(driver.takeRedraw());
  visage::RecordingCanvas canvas;
  control.draw(canvas);
  EXPECT_TRUE(canvas.calls().empty());
}

// Height 30 gives 0.42 of itself, 12.6. That factor would give 10.08 at 24 and 16.8 at 40, so
// sizes are held between 11 and 14. A title uses up height first: 44 with one yields 11, though 40
// without one reaches 14.
TEST(SegmentedControl, TabCaptionSizeFollowsTheHeight)
{
  for (const auto& [height, title, size] : {std::tuple{24.0f, "", 11.0f},
                                            {40.0f, "", 14.0f},
                                            {30.0f, "", 12.6f},
                                            {44.0f, "Mode", 11.0f},
                                            {54.0f, "Mode", 14.0f}})
  {
    SegmentedControl control;
    control.setBounds(0, 0, 120, height);
    control.segments = {"A", "B"};
    control.title = title;
    visage::RecordingCanvas canvas;
    control.draw(canvas);
    const auto texts = canvas.callsNamed("text");
    EXPECT_NEAR(texts.back()->fontSize, size, 1e-4) << height << title;
  }
}

TEST(SegmentedControl, PageTabsTakeTheirOwnColoursAndTheAccentPastTheList)
{
  SegmentedControl control;
  control.setBounds(0, 0, 300, 30);
  control.segments = {"GRAIN", "TEXTURE", "SYNTH"};
  control.segmentColours = {0xFFB65E45, 0xFFB58856};
  control.textColour = 0xFF8D7F65;
  for (int chosen = 0; chosen < 3; ++chosen)
  {
    control.selectedIndex = chosen;
    visage::RecordingCanvas canvas;
    control.draw(canvas);
    // Index 2 lies past the two colours and falls back to the accent, left at its default here.
    const uint32_t colour = chosen < 2 ? control.segmentColours[chosen] : 0xFFB65E45u;
    const auto bars = canvas.callsNamed("roundedRectangle");
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_EQ(bars[0]->brush.colour(), colour);
    EXPECT_FLOAT_EQ(bars[0]->args[3], 4);
    const auto texts = canvas.callsNamed("text");
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(texts[i]->brush.colour(), i == chosen ? colour : 0xFF8D7F65u);
  }
}

TEST(SegmentedControl, PillTrackChosenPillGeometry)
{
  SegmentedControl control;
  control.setBounds(0, 0, 100, 20);
  control.style = SegmentedControl::kPillTrack;
  control.segments = {"Off", "On"};
  control.selectedIndex = 1;
  control.accent = 0xFF527F65;  // the pill keeps the accent colour of the palette
  visage::RecordingCanvas canvas;
  control.draw(canvas);
  const auto rects = canvas.callsNamed("roundedRectangle");
  ASSERT_EQ(rects.size(), 3u);
  // The second segment starts at 50 and is 50 wide; an inset of 2 on each side gives x 52, y 2,
  // width 46 and height 16, with a corner radius of 4. Being drawn last, the pill lies over the
  // other two rectangles.
  EXPECT_EQ(rects[2]->args, (std::vector<float>{52, 2, 46, 16, 4}));
  EXPECT_EQ(rects[2]->brush.colour(), 0xFFB65E45u);
}
}  // namespace
