// VU and gain-reduction meters: ballistics, redraw thresholds, silence and non-finite levels, the peak's fall,
// bar colours and scale, and rendered pixels.
#include "platform/visage/FrameHost.h"
#include "tests/ui/controls/DisplayTestSupport.h"
#include "ui/controls/GRMeter.h"
#include "ui/controls/VUMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using namespace TessaloomUI;
using displaytest::PathRecordingCanvas;

// A meter in a frame tree, so that its redraw requests can be seen as damage.
template <typename Meter> struct Mounted
{
  // Drops the damage left by adding the meter and setting its bounds, so the first redrew()
  // answers for the test's own calls.
  Mounted()
  {
    root.setBounds(0, 0, 100, 200);
    root.addChild(&meter);
    meter.setBounds(0, 0, 10, 120);
    host.takeDamage();
  }
  // The meter is the last member and so dies first; without this call the root would outlive it
  // and still hold its pointer.
  ~Mounted() { root.removeChild(&meter); }
  // Takes the pending damage as well as testing it, so each call covers what has happened since
  // the one before. Some tests call it for that effect alone.
  bool redrew() { return !host.takeDamage().empty(); }
  visage::Frame root;
  visage::FrameHost host{root};
  Meter meter;
};

TEST(VUMeterBallistics, StepUpAndDown)
{
  Mounted<VUMeter> m;
  // Starting from the floor of -60, each tick covers 70 % of the distance to a higher level: -60 +
  // 0.7 * 60 = -18, then -18 * 0.3 = -5.4, then -1.62.
  const float rise[] = {-18.0f, -5.4f, -1.62f};
  for (const float expected : rise)
  {
    m.meter.setLevel(0.0f);
    EXPECT_NEAR(m.meter.smoothedLevel(), expected, 1e-3f);
    EXPECT_TRUE(m.redrew());
    EXPECT_FLOAT_EQ(m.meter.peakHold(), 0.0f) << "the peak jumps at once";
  }
  VUMeter fall;
  for (int i = 0; i < 40; ++i)
    fall.setLevel(0.0f);
  fall.setLevel(-60.0f);
  EXPECT_NEAR(fall.smoothedLevel(), -4.8f, 0.01f) << "8 % of the distance per tick";
}

TEST(VUMeterBallistics, SmallChangesDoNotRedraw)
{
  Mounted<VUMeter> m;
  // Five rising ticks bring the bar near -10. Sixty falling ones then leave about 0.92^60, under 1
  // %, of the gap to -20, so the bar has all but settled.
  for (int i = 0; i < 5; ++i)
    m.meter.setLevel(-10.0f);  // holds the peak at -10
  for (int i = 0; i < 60; ++i)
    m.meter.setLevel(-20.0f);
  m.redrew();
  const float shown = m.meter.shownLevel();
  // A rise of 0.2 dB moves the smoothed level by 0.7 * 0.2 = 0.14 dB, too little to redraw, and
  // shownLevel() keeps the value of the last redraw.
  m.meter.setLevel(m.meter.smoothedLevel() + 0.2f);
  EXPECT_FALSE(m.redrew());
  EXPECT_FLOAT_EQ(m.meter.shownLevel(), shown);
  // A level more than 0.05 dB over the held peak redraws even when the bar barely moves.
  m.meter.setLevel(m.meter.peakHold() + 0.3f);
  EXPECT_TRUE(m.redrew());
}

TEST(VUMeterBallistics, SilenceAndNonFiniteLevelsShowTheFloorAndRecover)
{
  for (const float bad : {-std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity()})
  {
    VUMeter m;
    m.setLevel(-6.0f);
    // Falling 8 % a tick, 200 ticks are ample to reach the floor. Positive infinity must end there
    // too, not at full scale.
    for (int i = 0; i < 200; ++i)
      m.setLevel(bad);
    EXPECT_NEAR(m.smoothedLevel(), VUMeter::kFloorDb, 0.01f) << bad;
    EXPECT_TRUE(std::isfinite(m.shownLevel()));
    EXPECT_TRUE(std::isfinite(m.peakHold()));
    // A NaN kept in the smoothed level would survive every later blend, so one finite level must
    // give a finite result: 70 % of the 48 dB from -60 to -12.
    m.setLevel(-12.0f);
    EXPECT_NEAR(m.smoothedLevel(), -60.0f + 48.0f * 0.7f, 0.01f) << "recovers on the next finite level";
    PathRecordingCanvas canvas;
    m.setBounds(0, 0, 10, 120);
    m.draw(canvas);
    for (const auto* c : canvas.callsNamed("rectangle"))
      for (const float a : c->args)
        EXPECT_TRUE(std::isfinite(a));
  }
}

TEST(VUMeterDrawing, BarColourScaleAndPeakFall)
{
  struct Case
  {
    float level;
    uint32_t colour;
  };
  for (const Case c : {Case{-2.0f, 0xB4E05040u}, Case{-4.0f, 0xB4D47A3Eu}})
  {
    VUMeter m;
    m.setBounds(0, 0, 10, 120);
    for (int i = 0; i < 80; ++i)
      m.setLevel(c.level);
    PathRecordingCanvas canvas;
    m.draw(canvas);
    const auto bar = canvas.callsIn("rectangle", c.colour);
    ASSERT_EQ(bar.size(), 1u) << c.level;
    // The height follows shownLevel(), not the level set, because the two can differ by less than
    // the redraw threshold. At -4 dB it is 56 / 60 * 120 = 112.
    EXPECT_NEAR(bar[0]->args[3], (m.shownLevel() + 60.0f) / 60.0f * 120.0f, 1e-3f);
    // The ends carry no tick: -54 to -6 in steps of 6 makes nine.
    EXPECT_EQ(canvas.callsIn("rectangle", 0x406D695Au).size(), 9u) << "a tick every 6 dB";
  }

  VUMeter m;
  m.setBounds(0, 0, 10, 120);
  for (int i = 0; i < 10; ++i)
    m.setLevel(0.0f);
  for (int i = 0; i < 5; ++i)
    m.setLevel(-30.0f);
  // The five lower levels have not moved the peak, since its fall is tied to draw() and not to
  // setLevel().
  const float peak = m.peakHold();
  PathRecordingCanvas canvas;
  m.draw(canvas);
  EXPECT_FLOAT_EQ(m.peakHold(), peak - 0.33f) << "the peak falls on a drawn frame";
  m.setLevel(-60.0f);
  EXPECT_GE(m.peakHold(), m.shownLevel());
}

TEST(GRMeterBallistics, ClampThresholdAndNaN)
{
  Mounted<GRMeter> m;
  m.meter.setReduction(30.0f);
  EXPECT_NEAR(m.meter.smoothedReduction(), 24.0f * 0.7f, 1e-4f) << "30 dB reads as 24";
  EXPECT_TRUE(m.redrew());
  for (int i = 0; i < 40; ++i)
    m.meter.setReduction(30.0f);
  m.redrew();
  // The bar already rests at about 24, so asking for 24.1 is cut back to 24 and leaves nothing to
  // repaint.
  m.meter.setReduction(m.meter.smoothedReduction() + 0.1f);  // clamped to 24 again: nothing visible moves
  EXPECT_FALSE(m.redrew());
  m.meter.setReduction(std::numeric_limits<float>::quiet_NaN());
  EXPECT_TRUE(std::isfinite(m.meter.smoothedReduction()));
  EXPECT_LT(m.meter.smoothedReduction(), 24.0f);
}

TEST(GRMeterDrawing, ScaleOnlyWhenWideAndRedAboveTwelve)
{
  GRMeter m;
  m.setBounds(0, 0, 40, 104);  // bar width 14, scale to the right
  // Enough ticks to bring the smoothed reduction from 0 close to 13, past the 12 dB where the bar
  // turns red.
  for (int i = 0; i < 60; ++i)
    m.setReduction(13.0f);
  PathRecordingCanvas canvas;
  m.draw(canvas);
  EXPECT_EQ(canvas.texts(), (std::vector<std::string>{"GR", "0", "-3", "-6", "-12", "-18", "-24"}));
  const auto labels = canvas.callsNamed("text");
  EXPECT_FLOAT_EQ(labels[0]->args[1], -16.0f) << "the title sits above the meter";
  EXPECT_FLOAT_EQ(labels[1]->args[1], 0.0f) << "0 dB clamped to the top";
  EXPECT_FLOAT_EQ(labels[6]->args[1], 94.0f) << "24 dB clamped to h - 10";
  EXPECT_FLOAT_EQ(labels[4]->args[0], 19.0f);
  const auto bar = canvas.callsIn("rectangle", 0xDCE05040u);
  ASSERT_EQ(bar.size(), 1u);
  EXPECT_FLOAT_EQ(bar[0]->args[2], 10.0f);

  // At 30 wide the scale is left out, so the track takes the full width and the title is the one
  // text drawn.
  m.setBounds(0, 0, 30, 104);
  PathRecordingCanvas narrow;
  m.draw(narrow);
  EXPECT_EQ(narrow.texts(), (std::vector<std::string>{"GR"}));
  EXPECT_FLOAT_EQ(narrow.callsIn("roundedRectangle", 0xFF292722u)[0]->args[2], 30.0f);
}

TEST(MeterPixels, BarsFromTheBottomAndFromTheTop)
{
  VUMeter vu;
  vu.setBounds(0, 0, 10, 120);
  for (int i = 0; i < 80; ++i)
    vu.setLevel(-30.0f);  // half height
  const visage::Image a = visage::renderFrameToImage(vu, 1.0f);
  // Red is 212 * 180 / 255 + 39 * 75 / 255, about 161: the orange's 0xD4 at alpha 0xB4 over the
  // body's 0x27.
  EXPECT_NEAR(visage::colour::red(a.straightPixel(3, 110)), 161.0, 3.0) << "orange bar (alpha 0xB4) over the dark body";
  EXPECT_LE(displaytest::channelDistance(a.straightPixel(3, 20), 0xFF272720), 3);

  GRMeter gr;
  gr.setBounds(0, 0, 20, 104);
  // 6 of 24 dB fills about a quarter of the 104 pixels from the top, so y 5 lies in the bar and y
  // 90 far below it.
  for (int i = 0; i < 80; ++i)
    gr.setReduction(6.0f);
  const visage::Image b = visage::renderFrameToImage(gr, 1.0f);
  EXPECT_NEAR(visage::colour::red(b.straightPixel(10, 5)), 189.0, 3.0) << "the bar hangs from the top";
  EXPECT_LE(displaytest::channelDistance(b.straightPixel(10, 90), 0xFF292722), 3);
}
}  // namespace
