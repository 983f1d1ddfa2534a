// Grain-window, envelope and filter-envelope previews: window formulas, skew, steps and exponent, the morph and
// its animation, the envelope's dots, the depth readout, and a few rendered pixels.
#include "platform/visage/FrameHost.h"
#include "tests/ui/controls/DisplayTestSupport.h"
#include "ui/controls/ControlLook.h"
#include "ui/controls/EnvelopeDisplay.h"
#include "ui/controls/FilterEnvelopePreview.h"
#include "ui/controls/ShapePreview.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace TessaloomUI;
using displaytest::PathRecordingCanvas;

// Besides the middle and the ends, the table fixes points where a formula changes its piece. Shape
// 4 rises over the first quarter, holds 1 at 0.6 and is back at 0.5 by 0.875, halfway down the
// last quarter. Shape 5 is read at 0.05 and just before it, so its rise has to meet its decay
// without a jump.
TEST(WindowShape, ValuesAtTellingPoints)
{
  struct Case
  {
    int shape;
    float x, expected;
  };
  const Case cases[] = {
    {0, 0.5f, 1.0f},
    {0, 0.0f, 0.0f},
    {0, -3.0f, 0.0f},  // clamped
    {1, 0.5f, 1.0f},
    {1, 0.0f, std::exp(-2.0f)},
    {2, 0.05f, 0.5f},
    {2, 0.5f, 1.0f},
    {2, 0.95f, 0.5f},
    {3, 0.25f, 0.5f},
    {3, 0.5f, 1.0f},
    {4, 0.125f, 0.5f},
    {4, 0.25f, 1.0f},
    {4, 0.6f, 1.0f},
    {4, 0.875f, 0.5f},
    {5, 0.05f, 1.0f},
    {5, 0.0499999f, 1.0f},
    {5, 1.0f, std::exp(-5.0f)},
    {6, 0.1f, 1.0f},
    {6, 0.05f, 0.5f},
    {7, 0.5f, std::exp(-2.0f)},
    {9, 0.3f, 0.3f},
    {-1, 0.7f, 0.7f},
    {9, 2.0f, 1.0f},  // unknown shapes: a ramp
  };
  for (const Case& c : cases)
    EXPECT_NEAR(evaluateWindowShape(c.shape, c.x), c.expected, 1e-4f) << "shape " << c.shape << " at " << c.x;
}

TEST(ShapePreviewModel, SkewStepsAndExponent)
{
  // A tilt of 0.505 lies only 0.005 from the middle, so the input comes back unchanged. At the two
  // ends the skew is a power: tilt 0 gives an exponent of e^1.5, about 4.48, which pulls 0.5 down
  // to about 0.045; tilt 1 gives about 0.22, which lifts 0.5 to about 0.857.
  ShapePreview p;
  p.tilt = 0.505f;
  EXPECT_FLOAT_EQ(p.applySkew(0.3f), 0.3f) << "within 0.01 of the middle: no skew";
  p.tilt = 0.0f;
  EXPECT_NEAR(p.applySkew(0.5f), std::pow(0.5f, std::exp(1.5f)), 1e-6f);
  p.tilt = 1.0f;
  EXPECT_NEAR(p.applySkew(0.5f), std::pow(0.5f, std::exp(-1.5f)), 1e-6f);

  // Triangle at 0.3: h1 = 0.6. With sides 0 there are 2 steps and no stepped part; the exponent follows curve.
  p.tilt = 0.5f;
  p.sides = 0.0f;
  // The exponent falls as curve rises: (1 - curve) * 2.8 + 0.45, so 0.45 at curve 1 and 3.25 at
  // curve 0. A higher curve therefore gives a fuller shape.
  p.curve = 1.0f;
  EXPECT_NEAR(p.shapedValue(3, 0.3f, 0), std::pow(0.6f, 0.45f), 1e-5f);
  p.curve = 0.0f;
  EXPECT_NEAR(p.shapedValue(3, 0.3f, 0), std::pow(0.6f, 3.25f), 1e-5f);
  // Sides 1: 12 steps, 65 % stepped. q = round(3.6) / 12 = 4/12, triangle 2/3.
  p.curve = 0.5f;
  p.sides = 1.0f;
  // At curve 0.5 the exponent is 1.85. It is applied to the smooth value 0.6 and to the stepped
  // value 2/3 separately, before the 35 to 65 mix.
  const float k = 0.5f * 2.8f + 0.45f;
  EXPECT_NEAR(p.shapedValue(3, 0.3f, 0), std::pow(0.6f, k) * 0.35f + std::pow(2.0f / 3.0f, k) * 0.65f, 1e-5f);

  // Morph index -1 blends window and windowB.
  p.sides = 0.0f;
  p.window = 3;
  p.windowB = 7;
  // Both ends come from shapedValue itself, so this part checks the blend alone and stays valid if
  // a window formula changes.
  const float a = p.shapedValue(3, 0.3f, 0), b = p.shapedValue(7, 0.3f, 0);
  EXPECT_NEAR(p.shapedValue(-1, 0.3f, 0.25f), a + (b - a) * 0.25f, 1e-6f);
  EXPECT_NEAR(p.shapedValue(-1, 0.3f, 4.0f), b, 1e-6f) << "morph clamped to 1";
}

TEST(ShapePreviewModel, CurvePathRunsFromCornerToCorner)
{
  ShapePreview p;
  // The arguments after the shape are x 10, y 20, width 95 and height 50, so the base line is at y
  // 70 and the right edge at x 105. The 96 samples span 95 pixels, one pixel apart; the first and
  // last share their x with the corners, which lets the closed path be filled down to the base.
  const visage::Path path = p.buildCurve(0, 10, 20, 95, 50, 0);
  const auto points = displaytest::pathPoints(path);
  ASSERT_EQ(points.size(), 98u);  // corner, 96 samples, corner
  EXPECT_EQ(points.front(), (visage::Point{10, 70}));
  EXPECT_EQ(points.back(), (visage::Point{105, 70}));
  EXPECT_NEAR(points[1].x, 10.0f, 1e-5f);
  EXPECT_NEAR(points[96].x, 105.0f, 1e-4f);
  EXPECT_EQ(path.commands().back().verb, visage::Path::Verb::Close);
}

TEST(ShapePreviewModel, MorphPositionSwingsOnlyWithARate)
{
  ShapePreview p;
  p.morphAmount = 0.8f;
  EXPECT_FLOAT_EQ(p.morphPosition(0.7), 0.8f) << "no rate: stands at the amount";
  // The swing starts at half the amount and stays between 0 and the amount. A quarter of the
  // two-second cycle, at 0.5 s, reaches 0.8, and three quarters, at 1.5 s, reaches 0.
  p.morphRate = 0.5f;  // one swing every two seconds
  EXPECT_NEAR(p.morphPosition(0.0), 0.4f, 1e-5f);
  EXPECT_NEAR(p.morphPosition(0.5), 0.8f, 1e-5f);
  EXPECT_NEAR(p.morphPosition(1.5), 0.0f, 1e-5f);
  // Time 0.5 is the top of the swing, so a result of exactly 0 shows that an amount this small
  // counts as no morph at all.
  p.morphAmount = 0.001f;
  EXPECT_EQ(p.morphPosition(0.5), 0.0f);
}

TEST(ShapePreviewDrawing, MorphReadoutMeterAndAnimation)
{
  visage::Frame root;
  visage::FrameHost host(root);
  ShapePreview p;
  root.setBounds(0, 0, 200, 100);
  root.addChild(&p);
  p.setBounds(0, 0, 200, 100);
  p.morphEnabled = true;
  p.morphAmount = 0.555f;
  p.window = 0;
  p.windowB = 3;
  // Adding and placing the preview marks areas for redrawing. Taking that damage away first means
  // that hasDamage below reports only what draw itself requests.
  host.takeDamage();

  PathRecordingCanvas canvas;
  p.draw(canvas);
  const auto texts = canvas.texts();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0], "A");
  EXPECT_EQ(texts[1], "B");
  EXPECT_EQ(texts[2], "Morph 56%");
  // Fill of the morphed window, strokes of A and B, then the morph stroke.
  ASSERT_EQ(canvas.paths.size(), 4u);
  EXPECT_EQ(canvas.paths[1].colour, 0x50F1EADBu);
  EXPECT_TRUE(canvas.paths[3].stroked);
  EXPECT_FLOAT_EQ(canvas.paths[3].style.width, 1.6f);
  const auto handle = canvas.callsIn("rectangle", 0xF0B65E45);
  ASSERT_EQ(handle.size(), 1u);
  // The handle travels 70 pixels, starting 10 from the top, and rises with the morph: 70 * 0.445 +
  // 10 = 41.15 here.
  EXPECT_NEAR(handle[0]->args[1], 70.0f * (1.0f - 0.555f) + 10.0f, 1e-4f);
  EXPECT_FALSE(host.hasDamage()) << "a held morph does not redraw itself";

  p.morphRate = 0.5f;
  p.draw(canvas);
  EXPECT_TRUE(host.hasDamage()) << "an animated morph asks for its next frame";
  // The preview is declared after the root and the host and so is destroyed before them; it leaves
  // the tree while all three still exist.
  root.removeChild(&p);
}

TEST(EnvelopeDisplayDrawing, DotsFollowTheStages)
{
  EnvelopeDisplay env;
  // A margin of 4 on each side leaves 100 by 50, with the base at y 54. The three times add up to
  // 0.7, and the sustain takes the remaining 0.3 of the width.
  env.setBounds(0, 0, 108, 58);
  env.attack = 0.0f;
  env.decay = 0.2f;
  env.sustain = 0.5f;
  env.release = 0.5f;  // total 1.0, inner width 100
  PathRecordingCanvas canvas;
  env.draw(canvas);
  const auto dots = canvas.callsIn("rectangle", kColourAmber);
  // Rise: 2 dots (no width); decay 20 px: 21; sustain 30 px: 31; release 50 px: 51.
  ASSERT_EQ(dots.size(), 2u + 21u + 31u + 51u);
  // The position is a dot's corner, half a pixel before its centre: 4 - 0.5 across and 54 - 0.5
  // down.
  EXPECT_FLOAT_EQ(dots[0]->args[0], 3.5f);
  EXPECT_FLOAT_EQ(dots[0]->args[1], 53.5f);
  EXPECT_FLOAT_EQ(dots[1]->args[1], 3.5f) << "the rise ends at the top";
  // Index 22 is the last of the 21 decay dots, after the two of the rise. Sustain 0.5 of 50 pixels
  // is 25 above the base.
  EXPECT_FLOAT_EQ(dots[2 + 20]->args[1], 54.0f - 25.0f - 0.5f) << "decay ends on the sustain level";
  EXPECT_FLOAT_EQ(dots.back()->args[0], 103.5f);
}

TEST(FilterEnvelopePreviewModel, DepthTexts)
{
  // A positive depth carries its plus sign, but 0.004 rounds to 0 and must then show none.
  const std::pair<float, const char*> cases[] = {
    {-0.25f, "Depth -25%"}, {0.25f, "Depth +25%"}, {0.0f, "Depth 0%"}, {0.004f, "Depth 0%"}, {1.0f, "Depth +100%"}};
  for (const auto& [depth, text] : cases)
    EXPECT_EQ(FilterEnvelopePreview::depthText(depth), text);
}

TEST(FilterEnvelopePreviewDrawing, FullAndCompactVariants)
{
  FilterEnvelopePreview f;
  f.setBounds(0, 0, 220, 116);  // plot 200 × 100 at (10, 8): peak y 23, base y 88
  f.attack = 0.1f;
  f.decay = 0.2f;
  f.sustain = 0.5f;
  f.release = 0.35f;  // total 1.0
  f.depth = 1.0f;
  PathRecordingCanvas canvas;
  f.draw(canvas);
  ASSERT_EQ(canvas.paths.size(), 2u);
  const auto line = displaytest::pathPoints(canvas.paths[1].path);
  ASSERT_EQ(line.size(), 5u);
  // Attack 0.1 of 200 pixels puts the peak at 10 + 20 = 30. The sustain level is half of the 65
  // pixels between peak and base: 88 - 32.5 = 55.5.
  EXPECT_NEAR(line[1].x, 30.0f, 1e-4f);
  EXPECT_NEAR(line[1].y, 23.0f, 1e-4f);
  EXPECT_NEAR(line[2].y, 55.5f, 1e-4f);
  EXPECT_NEAR(line[4].x, 210.0f, 1e-4f);
  EXPECT_FLOAT_EQ(canvas.paths[1].style.width, 2.0f);
  const auto handle = canvas.callsIn("rectangle", 0xF0B65E45);
  ASSERT_EQ(handle.size(), 1u);
  EXPECT_FLOAT_EQ(handle[0]->args[1], 14.0f) << "+1 puts the handle at the top of the meter";
  EXPECT_EQ(canvas.texts(), (std::vector<std::string>{"A", "D", "S", "R", "Depth +100%"}));

  // The compact variant drops the letters and the depth text, marks three points with circles and
  // draws a thinner line.
  f.compact = true;
  PathRecordingCanvas small;
  f.draw(small);
  EXPECT_TRUE(small.texts().empty());
  EXPECT_EQ(small.callsIn("circle", kColourPaper).size(), 3u);
  EXPECT_FLOAT_EQ(small.paths[1].style.width, 1.6f);
}

TEST(CurvePreviewPixels, BackgroundsAndCurves)
{
  ShapePreview shape;
  shape.setBounds(0, 0, 100, 50);
  shape.window = 3;  // triangle: the peak at the centre
  // At scale 2 the image is 200 by 100, so pixel (104, 30) is the point (52, 15) of the preview
  // and (20, 90) is (10, 45).
  const visage::Image a = visage::renderFrameToImage(shape, 2.0f);
  EXPECT_LE(displaytest::channelDistance(a.straightPixel(20, 90), kColourDisplay), 3) << "outside the curve";
  // Just under the triangle's peak the area fill lies over the background.
  const uint32_t under = a.straightPixel(104, 30);
  EXPECT_GT(visage::colour::red(under), visage::colour::red(kColourDisplay));

  FilterEnvelopePreview f;
  f.setBounds(0, 0, 120, 60);
  const visage::Image b = visage::renderFrameToImage(f, 1.0f);
  EXPECT_LE(displaytest::channelDistance(b.straightPixel(3, 3), kColourField), 3);
  EXPECT_EQ(visage::renderFrameToImage(shape, 1.0f).width(), 100);

  EnvelopeDisplay zero;
  zero.setBounds(0, 0, 0, 40);
  PathRecordingCanvas none;
  zero.draw(none);
  EXPECT_TRUE(none.calls().empty()) << "a zero-size preview draws nothing";
}
}  // namespace
