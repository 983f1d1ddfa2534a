// Grain-window preview drawing: the shaped window polyline, the morph between two windows and its meter.
#include "ui/controls/ShapePreview.h"

#include "ui/controls/ControlLook.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace TessaloomUI
{
namespace
{
// Computes grain-window curves and paints them over a grid, either one window or a morph between
// two. draw asks buildCurve for closed paths; buildCurve samples shapedValue, which bends the
// formulas of evaluateWindowShape by tilt, curve and sides. With morphing on, morphPosition turns
// canvas time into a blend position that the blended curve, the meter and the percentage share.
// While that position moves over time, each draw requests the next one.
constexpr float kTwoPi = 6.28318530718f;
constexpr float kPi = 3.14159265359f;
// Both ends are sampled, so 96 points make 95 intervals.
constexpr int kCurvePoints = 96;
}  // namespace

float evaluateWindowShape(int32_t shape, float x)
{
  x = std::clamp(x, 0.0f, 1.0f);
  switch (shape)
  {
    case 0: return 0.5f - 0.5f * std::cos(kTwoPi * x);
    // Does not reach zero at the ends: at x = 0 or 1 it is exp(-2), about 0.135.
    case 1: return std::exp(-8.0f * (x - 0.5f) * (x - 0.5f));
    case 2:
      if (x < 0.1f)
        return x / 0.1f;
      if (x > 0.9f)
        return (1.0f - x) / 0.1f;
      return 1.0f;
    case 3: return 1.0f - std::fabs(2.0f * x - 1.0f);
    case 4:
      // The doubled frequency completes the half-cosine rise within the first quarter: at x = 0.25
      // the cosine is -1 and the result 1, which meets the flat middle without a step.
      if (x < 0.25f)
        return (1.0f - std::cos(kTwoPi * 2.0f * x)) / 2.0f;
      if (x > 0.75f)
        return (1.0f - std::cos(kTwoPi * 2.0f * (1.0f - x))) / 2.0f;
      return 1.0f;
    case 5:
      if (x < 0.05f)
        return (1.0f - std::cos(kPi * x / 0.05f)) / 2.0f;
      // The decay starts at 1 where the rise ends, at x = 0.05, and falls to exp(-5), about 0.007,
      // at x = 1.
      return std::exp(-5.0f * (x - 0.05f) / 0.95f);
    case 6:
      if (x < 0.1f)
        return (1.0f - std::cos(kPi * x / 0.1f)) / 2.0f;
      return std::exp(-3.0f * (x - 0.1f) / 0.9f);
    case 7: return std::exp(-4.0f * x);
    default: return x;
  }
}

ShapePreview::~ShapePreview() = default;

float ShapePreview::applySkew(float x) const
{
  if (std::fabs(tilt - 0.5f) < 0.01f)
    return x;
  // Tilt sets the exponent: 0.5 would give 1, tilt 1 gives about 0.22 and tilt 0 about 4.48. A
  // window's midpoint, x = 0.5, therefore moves to t of about 0.045 at tilt 1 and about 0.86 at
  // tilt 0.
  return std::pow(std::clamp(x, 0.0f, 1.0f), std::exp((0.5f - tilt) * 3.0f));
}

// Blends the smooth window with a stepped copy of itself, sampled at t rounded to a coarse grid.
// With sides at 0.5 the grid has 7 steps and the copy weighs 0.325; even at sides 1 the smooth
// window keeps 35 %.
float ShapePreview::shapedWindow(int32_t shape, float t) const
{
  const float h1 = evaluateWindowShape(shape, applySkew(t));
  const float steps = std::round(sides * 10.0f) + 2.0f;
  const float q = std::round(steps * t) / steps;
  const float h2 = evaluateWindowShape(shape, applySkew(q));
  // A higher curve lowers the exponent and fills the window out: a height of 0.5 becomes about
  // 0.28 at curve 0.5 (exponent 1.85) and about 0.73 at curve 1 (exponent 0.45).
  const float k = (1.0f - curve) * 2.8f + 0.45f;
  const float b = 0.65f * sides;
  // The heights are clamped before pow because a slightly negative base with a fractional exponent
  // would give a NaN.
  const float v = std::pow(std::clamp(h1, 0.0f, 1.0f), k) * (1.0f - b) + std::pow(std::clamp(h2, 0.0f, 1.0f), k) * b;
  return std::clamp(v, 0.0f, 1.0f);
}

float ShapePreview::shapedValue(int32_t shape, float t, float morph) const
{
  if (shape != -1)
    return shapedWindow(shape, t);
  const float a = shapedWindow(window, t);
  const float b = shapedWindow(windowB, t);
  return a + (b - a) * std::clamp(morph, 0.0f, 1.0f);
}

visage::Path ShapePreview::buildCurve(int32_t shape, float x, float y, float w, float h, float morph) const
{
  visage::Path path;
  // Starting and ending on the baseline closes the area for filling; a stroke of the same path
  // also draws that baseline. Heights are flipped because y grows downwards.
  path.moveTo(x, y + h);
  for (int i = 0; i < kCurvePoints; ++i)
  {
    const float t = static_cast<float>(i) / (kCurvePoints - 1);
    path.lineTo(x + t * w, y + (1.0f - shapedValue(shape, t, morph)) * h);
  }
  path.lineTo(x + w, y + h);
  path.close();
  return path;
}

float ShapePreview::morphPosition(double seconds) const
{
  if (morphAmount <= 0.001f)
    return 0.0f;
  if (morphRate <= 0.001f)
    return morphAmount;
  // The sine is mapped to 0..1 and scaled by the amount. At 0.5 Hz and amount 0.8 the position is
  // 0.4 at 0 s, 0.8 at 0.5 s and 0 at 1.5 s. The phase is kept in double so that it stays
  // fine-grained at large times.
  const double swing = std::sin(seconds * static_cast<double>(morphRate) * 6.283185307179586) * 0.5 + 0.5;
  return std::clamp(static_cast<float>(swing) * morphAmount, 0.0f, 1.0f);
}

void ShapePreview::draw(visage::Canvas& canvas)
{
  const float w = width(), h = height();
  if (w <= 0.0f || h <= 0.0f)
    return;
  canvas.setColour(kColourDisplay);
  canvas.roundedRectangle(0, 0, w, h, 3.0f);

  canvas.setColour(0x14F1EADB);
  for (int k = 1; k <= 3; ++k)
    canvas.rectangle(0, static_cast<float>(k) * h / 4.0f, w, 1.0f);
  for (int i = 1; i <= 7; ++i)
    canvas.rectangle(static_cast<float>(i) * w / 8.0f, 0, 1.0f, h);

  const float cx = 0.18f * w, cy = 0.14f * h, cw = 0.64f * w, ch = 0.72f * h;
  visage::StrokeStyle thick;
  thick.width = 1.6f;
  if (!morphEnabled)
  {
    const visage::Path path = buildCurve(window, cx, cy, cw, ch, 0.0f);
    canvas.setColour(visage::colour::withAlpha(colour, 0x40));
    canvas.fill(path);
    canvas.setColour(colour);
    canvas.stroke(path, thick);
  }
  else
  {
    const float p = morphPosition(canvas.time());
    const visage::Path a = buildCurve(window, cx, cy, cw, ch, 0.0f);
    const visage::Path b = buildCurve(windowB, cx, cy, cw, ch, 1.0f);
    // Shape -1 selects the blend at p; the other two calls name a window directly, so their morph
    // argument has no effect.
    const visage::Path m = buildCurve(-1, cx, cy, cw, ch, p);
    canvas.setColour(visage::colour::withAlpha(colour, 0x40));
    canvas.fill(m);
    visage::StrokeStyle thin;
    thin.width = 1.0f;
    canvas.setColour(0x50F1EADB);
    canvas.stroke(a, thin);
    canvas.stroke(b, thin);
    canvas.setColour(colour);
    canvas.stroke(m, thick);
    drawMorphMeter(canvas, w, h, p);
    drawMorphLabels(canvas, w, h, p);
  }

  canvas.setColour(0x60000000);
  canvas.roundedRectangleBorder(0, 0, w, h, 3.0f, 1.0f);

  // The animated morph runs only while the preview is drawn, so it keeps asking for its next frame.
  if (morphEnabled && morphAmount > 0.001f && morphRate > 0.001f)
    redraw();
}

void ShapePreview::drawMorphMeter(visage::Canvas& canvas, float w, float h, float p) const
{
  canvas.setColour(0xFF292722);
  canvas.rectangle(w - 22.0f, 10.0f, 8.0f, h - 20.0f);
  canvas.setColour(visage::colour::withAlpha(colour, 0x55));
  canvas.rectangle(w - 21.0f, 11.0f, 6.0f, h - 22.0f);
  canvas.setColour(visage::colour::withAlpha(colour, 0xF0));
  // The marker is at the top for p = 1 and moves down as p falls: at h = 100 and p = 0.25 its top
  // edge is at 62.5.
  canvas.rectangle(w - 25.0f, (h - 30.0f) * (1.0f - p) + 10.0f, 14.0f, 4.0f);
}

void ShapePreview::drawMorphLabels(visage::Canvas& canvas, float w, float h, float p) const
{
  const visage::Font small = numberFont(canvas, 9.0f);
  canvas.setColour(0xA0F1EADB);
  canvas.text("A", small, visage::Justification::Centre, 6.0f, 4.0f, 16.0f, 12.0f);
  canvas.text("B", small, visage::Justification::Centre, 6.0f, h - 16.0f, 16.0f, 12.0f);
  // Shows the current position rather than morphAmount, so the number moves with the animation.
  const std::string readout = "Morph " + std::to_string(static_cast<int>(std::round(p * 100.0f))) + "%";
  canvas.setColour(kColourPaper);
  canvas.text(readout, numberFont(canvas, 10.0f), visage::Justification::Left, 8.0f, h - 18.0f, w - 40.0f, 14.0f);
}
}  // namespace TessaloomUI
