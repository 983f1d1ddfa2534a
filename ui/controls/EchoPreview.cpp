// Echo preview drawing.
#include "ui/controls/EchoPreview.h"

#include "ui/controls/ControlLook.h"

#include <algorithm>
#include <cmath>

namespace TessaloomUI
{
// Draws two rows of bars either side of a centre line, one row per delay time. draw() lays out the
// rows, and drawRow() asks echoCount() and echoStep() for the pattern, so each redraw derives it
// afresh from the fields. Feedback 0 gives 3 echoes and feedback 1 gives 8.
int EchoPreview::echoCount() const { return static_cast<int>(std::round(feedback * 5.0f + 3.0f)); }

// The constant 18 keeps the 5-pixel bars apart even at a time of 0.
float EchoPreview::echoStep(float timeMs) const { return timeMs / kLongestDelayMs * (0.22f * width()) + 18.0f; }

void EchoPreview::drawRow(visage::Canvas& canvas, float y0, float y1, float timeMs, uint32_t rgb) const
{
  const float w = width();
  const int n = echoCount();
  const float step = echoStep(timeMs);
  for (int i = 0; i < n; ++i)
  {
    const float x = 6.0f + static_cast<float>(i) * step;
    // Long times can show fewer bars than echoCount().
    if (x > w - 6.0f)
      break;
    // The inner max avoids dividing by zero for a single echo.
    const float u = static_cast<float>(i) / static_cast<float>(std::max(n - 1, 1));
    const float height = ((0.2f * feedback + 0.65f) * (1.0f - u) + 0.35f) * std::max(y1 - y0, 4.0f);
    const float alpha = std::max(0.85f - (0.65f - 0.25f * feedback) * u, 0.12f) * 255.0f;
    canvas.setColour(visage::colour::withAlpha(rgb, static_cast<uint32_t>(alpha)));
    canvas.rectangle(x, (y0 + y1) / 2.0f - height / 2.0f, 5.0f, height);
  }
}

void EchoPreview::draw(visage::Canvas& canvas)
{
  const float w = width(), h = height();
  // Written as negated comparisons so that a NaN size also returns.
  if (!(w > 0.0f) || !(h > 0.0f))
    return;
  const float c = h / 2.0f;
  canvas.setColour(0x186B5E48);
  canvas.rectangle(0, c, w, 1.0f);
  drawRow(canvas, 4.0f, c - 3.0f, leftTimeMs, 0xB65E45);
  drawRow(canvas, c + 3.0f, h - 4.0f, linked ? leftTimeMs : rightTimeMs, 0x527F65);
  const float d = std::max(2.0f * mix + 1.0f, 1.0f);
  canvas.setColour(0x556B5E48);
  canvas.rectangle(2.0f, c - d / 2.0f, w - 4.0f, d);
}
}  // namespace TessaloomUI
