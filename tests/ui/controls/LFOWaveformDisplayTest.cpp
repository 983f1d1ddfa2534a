// LFO waveform display: the shapes, the seeded random steps, the curve and amount applied, and the drawing of
// range lines, wave, playhead and dot.
#include "ui/controls/LFOWaveformDisplay.h"
#include "tests/ui/controls/DisplayTestSupport.h"
#include "ui/controls/ControlLook.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace TessaloomUI;
using displaytest::PathRecordingCanvas;

// Stand-ins for the engine's curve: the identity, and one that squares with the sign, so the test sees which
// arguments reach it.
float identityCurve(float v, int32_t, int32_t) { return v; }
int32_t lastCurve = -1, lastSeed = -1;
float squareCurve(float v, int32_t curve, int32_t seed)
{
  lastCurve = curve;
  lastSeed = seed;
  return v < 0 ? -v * v : v * v;
}

TEST(LfoShape, DeterministicShapes)
{
  LFOWaveformDisplay d(identityCurve);
  struct Case
  {
    int shape;
    float x, expected;
  };
  const Case cases[] = {
    {0, 0.25f, 1.0f}, {0, 0.75f, -1.0f}, {1, 0.0f, -1.0f}, {1, 0.25f, 0.0f}, {1, 0.5f, 1.0f}, {1, 0.75f, 0.0f},
    {2, 0.0f, -1.0f}, {2, 0.75f, 0.5f},  {3, 0.49f, 1.0f}, {3, 0.5f, -1.0f}, {6, 0.3f, 0.0f}, {-2, 0.3f, 0.0f},
  };
  for (const Case& c : cases)
  {
    d.shape = c.shape;
    EXPECT_NEAR(d.evaluateLfoShape(c.x), c.expected, 1e-5f) << "shape " << c.shape << " at " << c.x;
  }
}

TEST(LfoShape, RandomStepsFromTheSeed)
{
  EXPECT_FLOAT_EQ(LFOWaveformDisplay::randomStep(0, 0), -1.0f) << "h = 0 hashes to 0";
  // The hash by hand for seed 1, step 0.
  uint32_t h = 0x9E3779B1u;
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  h ^= h >> 16;
  EXPECT_FLOAT_EQ(LFOWaveformDisplay::randomStep(1, 0), static_cast<float>(h & 0xFFFF) / 32767.5f - 1.0f);
  EXPECT_NE(LFOWaveformDisplay::randomStep(1, 3), LFOWaveformDisplay::randomStep(2, 3));

  LFOWaveformDisplay d(identityCurve);
  d.seed = 7;
  d.shape = 5;
  for (const float x : {0.875f, 0.9f, 0.99f, 1.0f})
    EXPECT_FLOAT_EQ(d.evaluateLfoShape(x), LFOWaveformDisplay::randomStep(7, 7)) << x;
  d.shape = 4;
  EXPECT_FLOAT_EQ(d.evaluateLfoShape(0.875f), LFOWaveformDisplay::randomStep(7, 7));
  EXPECT_FLOAT_EQ(d.evaluateLfoShape(1.0f), LFOWaveformDisplay::randomStep(7, 8)) << "ends on R(8), not R(0)";
  const float mid = (LFOWaveformDisplay::randomStep(7, 2) + LFOWaveformDisplay::randomStep(7, 3)) / 2;
  EXPECT_NEAR(d.evaluateLfoShape(2.5f / 8), mid, 1e-5f);
  d.seed = 0;
  d.shape = 5;
  EXPECT_FLOAT_EQ(d.evaluateLfoShape(0.0f), -1.0f);
}

TEST(LfoDisplayValue, DepthThenCurveThenAmount)
{
  LFOWaveformDisplay d(squareCurve);
  d.shape = 2;  // saw: 0.5 at x = 0.75
  d.depth = 0.5f;
  d.amount = -1.0f;
  d.curve = 3;
  d.seed = 11;
  EXPECT_FLOAT_EQ(d.displayedValue(0.75f), -0.0625f);
  EXPECT_EQ(lastCurve, 3);
  EXPECT_EQ(lastSeed, 11);
}

TEST(LfoDrawing, RangeLinesWaveAndPlayhead)
{
  LFOWaveformDisplay d(identityCurve);
  d.setBounds(0, 0, 136, 48);  // plot width 128 from x = 4, centre 24, half height 20
  d.shape = 0;
  d.phase = 0.25f;

  PathRecordingCanvas flat;
  d.draw(flat);
  // Amount 0: no range lines; the wave lies on the zero line.
  ASSERT_EQ(flat.paths.size(), 3u);  // area, line, playhead
  for (const auto& p : displaytest::pathPoints(flat.paths[1].path))
    EXPECT_FLOAT_EQ(p.y, 24.0f);

  d.amount = -1.0f;
  d.depth = 0.5f;
  PathRecordingCanvas canvas;
  d.draw(canvas);
  ASSERT_EQ(canvas.paths.size(), 5u);  // two range lines, area, line, playhead
  EXPECT_FLOAT_EQ(canvas.paths[0].path.bounds().y, 14.0f);
  EXPECT_FLOAT_EQ(canvas.paths[1].path.bounds().y, 34.0f);
  EXPECT_EQ(canvas.paths[0].style.dashes, (std::vector<float>{3, 4}));
  const auto wave = displaytest::pathPoints(canvas.paths[3].path);
  ASSERT_EQ(wave.size(), 129u);
  EXPECT_FLOAT_EQ(wave[32].x, 36.0f);
  EXPECT_NEAR(wave[32].y, 34.0f, 1e-4f) << "amount -1 mirrors the sine's peak below the line";
  for (const auto& p : wave)
    EXPECT_LE(std::fabs(p.y - 24.0f), 10.0f + 1e-4f) << "depth 0.5 keeps the wave within half the height";
  EXPECT_EQ(canvas.paths[4].style.dashes, (std::vector<float>{2, 3}));
  EXPECT_FLOAT_EQ(canvas.paths[4].path.bounds().x, 36.0f);
  const auto dot = canvas.callsIn("circle", kColourPaper);
  ASSERT_EQ(dot.size(), 1u);
  EXPECT_EQ(dot[0]->args, (std::vector<float>{36.0f, 34.0f, 3.0f}));

  d.amount = 0.04f;  // range 0.4 px: too small for lines
  PathRecordingCanvas small;
  d.draw(small);
  EXPECT_EQ(small.paths.size(), 3u);
}

TEST(LfoPixels, WaveColourOnTheDisplay)
{
  LFOWaveformDisplay d(identityCurve);
  d.setBounds(0, 0, 136, 48);
  d.shape = 3;  // square: +1 for the first half
  d.amount = 1.0f;
  d.phase = 0.75f;
  const visage::Image image = visage::renderFrameToImage(d, 1.0f);
  EXPECT_LE(displaytest::channelDistance(image.straightPixel(30, 4), 0xFFD98265), 40) << "the top line of the wave";
  EXPECT_LE(displaytest::channelDistance(image.straightPixel(2, 40), kColourDisplay), 3);
  EXPECT_LE(displaytest::channelDistance(image.straightPixel(100, 44), kColourPaper), 40) << "the dot at -1";
}
}  // namespace
