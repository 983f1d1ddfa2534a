// The XY pad's mapping from pointer to values, its tracking, and its captions while dragged.
#include "ui/controls/XYPad.h"
#include "platform/visage/RecordingCanvas.h"
#include "tests/ui/controls/ControlDriver.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using TessaloomTest::ControlDriver;
using TessaloomUI::XYPad;

// One gesture and what the pad must hold after it: the final x and y, and how many times onChange
// ran along the way.
struct PadCase
{
  const char* name;
  bool enabled;
  std::function<void(ControlDriver&, XYPad&)> gesture;
  float x, y;
  int reports;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name on a failure,
// instead of the raw bytes of the struct.
void PrintTo(const PadCase& c, std::ostream* os) { *os << c.name; }

class XYPadGesture : public testing::TestWithParam<PadCase>
{
};

TEST_P(XYPadGesture, ValuesAndReports)
{
  const PadCase& c = GetParam();
  XYPad pad;  // 100 x 50
  pad.enabled = c.enabled;
  int reports = 0;
  pad.onChange = [&](float, float) { ++reports; };
  // Gestures use the pad's own coordinates, whatever its offset of 20, 20: a click at 99.999 gives
  // x = 99.999 / 100.
  ControlDriver driver(pad, 20, 20, 100, 50);
  c.gesture(driver, pad);
  EXPECT_NEAR(pad.xValue(), c.x, 1e-6);
  EXPECT_NEAR(pad.yValue(), c.y, 1e-6);
  EXPECT_EQ(reports, c.reports);
  // Holds for the pad disabled in mid-drag too: its release must still end the tracking.
  EXPECT_FALSE(pad.isTracking());
}

// Expected values follow x = px / 100 and y = 1 - py / 50, so y grows upwards: py = 49.999 gives
// 0.00002. The disabled case expects 0.5 and 0, the values an untouched pad starts with.
INSTANTIATE_TEST_SUITE_P(
  Cases, XYPadGesture,
  testing::Values(PadCase{"topLeftCorner", true, [](ControlDriver& d, XYPad&) { d.click(0, 0); }, 0, 1, 1},
                  PadCase{"bottomRightCorner", true, [](ControlDriver& d, XYPad&) { d.click(99.999f, 49.999f); },
                          0.99999f, 0.00002f, 1},
                  PadCase{"dragBeyondClampsAndReportsEveryStep", true,
                          [](ControlDriver& d, XYPad&)
                          {
                            // The press and both moves report once each, which makes 3; the
                            // release adds none.
                            d.press(50, 25);
                            d.move(150, -30);
                            d.move(160, -40);  // outside the same corner: same values, still reported
                            d.release(160, -40);
                          },
                          1, 1, 3},
                  PadCase{"disabledIgnores", false, [](ControlDriver& d, XYPad&) { d.drag(10, 10, 90, 40); }, 0.5f, 0,
                          0},
                  PadCase{"disablingMidDragStopsUpdates", true,
                          [](ControlDriver& d, XYPad& pad)
                          {
                            // The press sets 0.25, 0.5 and reports once. Were the later move
                            // obeyed, the values would become 0.75, 0.8.
                            d.press(25, 25);
                            pad.enabled = false;
                            d.move(75, 10);
                            d.release(75, 10);
                          },
                          0.25f, 0.5f, 1}),
  [](const auto& p) { return std::string(p.param.name); });

TEST(XYPad, SetValuesClampsAndNotifiesOnRequest)
{
  XYPad pad;
  std::vector<std::pair<float, float>> reports;
  pad.onChange = [&](float x, float y) { reports.emplace_back(x, y); };
  pad.setValues(1.5f, -2, false);
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(pad.xValue(), 1);
  EXPECT_EQ(pad.yValue(), 0);
  // The callback receives 0 for the NaN y, so no NaN reaches the listener.
  pad.setValues(0.3f, std::nanf(""), true);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], (std::pair{0.3f, 0.0f}));
}

TEST(XYPad, ZeroHeightMapsEveryPointerToTheBottom)
{
  XYPad pad;
  // With no height, py / height has no usable result; y must settle at 0 even for a pointer above
  // the pad.
  pad.setBounds(0, 0, 100, 0);
  visage::MouseEvent e;
  e.position = {50, -10};
  pad.mouseDown(e);
  EXPECT_EQ(pad.yValue(), 0);
  EXPECT_EQ(pad.xValue(), 0.5f);
}

TEST(XYPad, ValueTextsReplaceCaptionsOnlyWhileTrackingWithAFormatter)
{
  XYPad pad;
  pad.xLabel = "SIZE";
  pad.yLabel = "SPREAD";
  ControlDriver driver(pad, 0, 0, 100, 50);
  // Each call draws onto a fresh canvas, so the result holds only that draw's texts and colours,
  // in drawing order.
  auto texts = [&]
  {
    visage::RecordingCanvas canvas;
    pad.draw(canvas);
    std::vector<std::pair<std::string, uint32_t>> out;
    for (const auto* t : canvas.callsNamed("text"))
      out.emplace_back(t->text, t->brush.colour());
    return out;
  };
  using Texts = std::vector<std::pair<std::string, uint32_t>>;
  const Texts captions = {{"SIZE", 0xFF9A8B70}, {"SPREAD", 0xFF9A8B70}};
  driver.press(50, 25);
  EXPECT_EQ(texts(), captions) << "no formatters: captions stay while dragging";
  driver.release(50, 25);
  // The cast truncates, but 25 / 100 is exact in a float, so the text is exactly "25%". With no
  // yFormatter, SPREAD keeps its caption and colour.
  pad.xFormatter = [](float x) { return std::to_string(static_cast<int>(x * 100)) + "%"; };
  driver.press(25, 25);
  EXPECT_EQ(texts(), (Texts{{"25%", 0xFFB65E45}, {"SPREAD", 0xFF9A8B70}}));
  driver.release(25, 25);
  // The formatter is still set here; the release alone brings the caption back.
  EXPECT_EQ(texts(), captions);

  // The puck at (1, 1) is centred on the top-right corner.
  pad.setValues(1, 1, false);
  visage::RecordingCanvas canvas;
  pad.draw(canvas);
  const auto circles = canvas.callsNamed("circle");
  // Stops the test before circles[1], the puck, is read from a shorter list. Its centre is x = 1 *
  // 100, y = (1 - 1) * 50.
  ASSERT_EQ(circles.size(), 3u);
  EXPECT_EQ(circles[1]->args, (std::vector<float>{100, 0, 5}));
}
}  // namespace
