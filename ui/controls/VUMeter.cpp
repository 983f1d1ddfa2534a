// Output level meter: fast-rise, slow-fall smoothing, redraws only on a visible change.
#include "ui/controls/VUMeter.h"

#include <algorithm>
#include <cmath>

namespace TessaloomUI
{
void VUMeter::setLevel(float levelDb)
{
  const float x = std::isfinite(levelDb) ? levelDb : kFloorDb;
  smoothed_ += (x - smoothed_) * (x > smoothed_ ? 0.7f : 0.08f);
  if (std::fabs(smoothed_ - shown_) < 0.35f && !(x > peak_ + 0.05f))
    return;
  shown_ = smoothed_;
  if (x > peak_)
    peak_ = x;
  redraw();
}

void VUMeter::draw(visage::Canvas& canvas)
{
  const float w = width(), h = height();
  // The peak falls only on drawn frames, that is after a visible change of level.
  if (peak_ > shown_ + 0.1f)
    peak_ = std::max(peak_ - 0.33f, shown_);

  canvas.setColour(0xFF272720);
  canvas.roundedRectangle(0, 0, w, h, 1.5f);
  if (h > 1.5f)
    canvas.rectangle(0, h - 1.5f, w, 1.5f);
  canvas.setColour(0x1CFFFFFF);
  canvas.rectangle(w / 2.0f - 0.25f, 2.0f, 0.5f, std::max(h - 4.0f, 0.0f));
  canvas.setColour(0x406D695A);
  for (int k = 6; k <= 54; k += 6)
    canvas.rectangle(1.0f, static_cast<float>(k) / 60.0f * h, w - 2.0f, 0.65f);

  const float f = std::clamp((shown_ + 60.0f) / 60.0f, 0.0f, 1.0f);
  const float bar = f * h;
  if (bar > 0.5f)
  {
    canvas.setColour(f > 0.95f ? 0xB4E05040u : 0xB4D47A3Eu);
    canvas.rectangle(1.0f, h - bar, w - 2.0f, bar);
  }
  const float p = std::clamp((peak_ + 60.0f) / 60.0f, 0.0f, 1.0f);
  canvas.setColour(0xFFE05040);
  canvas.rectangle(1.0f, (1.0f - p) * h, w - 2.0f, 1.5f);
}
}  // namespace TessaloomUI
