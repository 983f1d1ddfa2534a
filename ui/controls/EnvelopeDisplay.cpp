// Amplitude envelope preview drawing.
#include "ui/controls/EnvelopeDisplay.h"

#include "ui/controls/ControlLook.h"

#include <algorithm>
#include <cmath>

namespace TessaloomUI
{
namespace
{
// The sustain stage has no time of its own; it always takes this much of the width.
constexpr float kSustainUnits = 0.3f;
}  // namespace

EnvelopeDisplay::~EnvelopeDisplay() = default;

void EnvelopeDisplay::plotSegment(visage::Canvas& canvas, float x0, float y0, float x1, float y1)
{
  // At least one step, so a segment with no horizontal span still gets both ends and the division
  // by n stays defined.
  const int n = std::max(static_cast<int>(std::fabs(x1 - x0)), 1);
  for (int i = 0; i <= n; ++i)
  {
    const float f = static_cast<float>(i) / static_cast<float>(n);
    canvas.rectangle(x0 + (x1 - x0) * f - 0.5f, y0 + (y1 - y0) * f - 0.5f, 1.5f, 1.5f);
  }
}

void EnvelopeDisplay::draw(visage::Canvas& canvas)
{
  const float w = width(), h = height();
  if (w <= 0.0f || h <= 0.0f)
    return;
  canvas.setColour(kColourDisplay);
  canvas.roundedRectangle(0, 0, w, h, 4.0f);
  canvas.setColour(visage::colour::withAlpha(kColourPaper, 0x30));
  canvas.rectangle(0, h - 4.0f, w, 0.5f);

  // The fixed sustain share keeps the total above zero even when the three times are all 0. With
  // the default times it is 0.86, so a frame 180 wide (inner 172) gives attack 2, decay 60,
  // sustain 60 and release 50 pixels.
  const float total = attack + decay + kSustainUnits + release;
  const float inner = w - 8.0f;
  const float bottom = h - 4.0f;
  // Sustain 1 lies level with the attack peak at y 4, and sustain 0 lies on the baseline.
  const float ys = bottom - (h - 8.0f) * sustain;
  const float x0 = 4.0f;
  const float x1 = attack / total * inner + 4.0f;
  const float x2 = x1 + decay / total * inner;
  const float x3 = x2 + kSustainUnits / total * inner;
  const float x4 = x3 + release / total * inner;
  canvas.setColour(kColourAmber);
  plotSegment(canvas, x0, bottom, x1, 4.0f);
  plotSegment(canvas, x1, 4.0f, x2, ys);
  plotSegment(canvas, x2, ys, x3, ys);
  plotSegment(canvas, x3, ys, x4, bottom);
}
}  // namespace TessaloomUI
