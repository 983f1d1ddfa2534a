// Space preview drawing.
#include "ui/controls/SpacePreview.h"

#include <algorithm>
#include <cmath>

namespace TessaloomUI
{
// Paints the three owner-written values as translucent discs around a point right of centre and a
// row of dots to their left. Size sets the discs' radii, damping fades them and bends the row, and
// mix strengthens the discs and enlarges the dots.
float SpacePreview::reflectionY(int j) const
{
  const float m = static_cast<float>(j) / 9.0f;
  // The sine vanishes at both ends, so dots 0 and 9 stay at mid-height while the middle moves
  // most.
  return std::sin(3.14159265359f * m) * (0.5f - damping) * 0.22f * height() + height() / 2.0f;
}

void SpacePreview::draw(visage::Canvas& canvas)
{
  const float w = width(), h = height();
  if (!(w > 0.0f) || !(h > 0.0f))
    return;
  const float cx = 0.82f * w, cy = h / 2.0f;
  const float r = (0.22f * size + 0.16f) * std::min(w, h);
  for (int i = 0; i < 4; ++i)
  {
    const float f = static_cast<float>(i) / 3.0f;
    // Radii run from 0.55 r to 1.9 r: in a 200 by 100 frame at size 0.5, r is 27 and the discs
    // grow from about 15 to 51.
    const float v = (1.35f * f + 0.55f) * r;
    const float o = ((1.0f - f) * 0.35f + 0.35f) * (0.45f * mix + 0.55f) * (1.0f - 0.35f * damping);
    canvas.setColour(visage::colour::withAlpha(0xB65E45, static_cast<uint32_t>(o * 255.0f)));
    canvas.circle(cx, cy, v);
    // The inner disc's bounds keep the outer one's corner, so it sits a pixel up and left.
    canvas.setColour(visage::colour::withAlpha(0x8A735E, static_cast<uint32_t>(o * 180.0f)));
    canvas.circle(cx - 1.0f, cy - 1.0f, v - 1.0f);
  }
  for (int j = 0; j < 10; ++j)
  {
    const float m = static_cast<float>(j) / 9.0f;
    const float x = 0.68f * w * m + 8.0f;
    const float e = 2.0f * (1.0f - m) + 1.5f + 1.5f * mix;
    canvas.setColour(visage::colour::withAlpha(0xB65E45, static_cast<uint32_t>(((1.0f - m) * 0.32f + 0.18f) * 255.0f)));
    canvas.circle(x, reflectionY(j), e);
  }
}
}  // namespace TessaloomUI
