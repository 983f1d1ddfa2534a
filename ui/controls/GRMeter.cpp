// Gain-reduction meter: smoothing, scale labels and the hanging bar.
#include "ui/controls/GRMeter.h"

#include "ui/controls/ControlLook.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace TessaloomUI
{
// Smooths incoming gain-reduction readings and draws the result as a bar with optional dB labels.
// setReduction() moves smoothed_ towards each reading and copies it to shown_, the value draw()
// uses, once the two differ by 0.1 dB, which limits redraws.
void GRMeter::setReduction(float reductionDb)
{
  // NaN is replaced first because clamp would pass it through and it would then stay in smoothed_.
  const float x = std::isnan(reductionDb) ? 0.0f : std::clamp(reductionDb, 0.0f, kRangeDb);
  // Rises fast and falls slowly: from 0 a reading of 10 gives 7, then 9.1; from 10 a reading of 0
  // gives 9.2.
  smoothed_ += (x - smoothed_) * (x > smoothed_ ? 0.7f : 0.08f);
  if (std::fabs(smoothed_ - shown_) >= 0.1f)
  {
    shown_ = smoothed_;
    redraw();
  }
}

void GRMeter::draw(visage::Canvas& canvas)
{
  const float w = width(), h = height();
  canvas.setColour(kColourText);
  const float r = textRowScale(canvas.textScale(), 12.0f);
  canvas.text("GR", labelFont(canvas, 12.0f), visage::Justification::Left, 0.0f, -16.0f * r, w, 12.0f * r);

  const bool withScale = w >= 34.0f;
  const float bw = withScale ? std::min(0.4f * w, 14.0f) : w;
  canvas.setColour(0xFF292722);
  canvas.roundedRectangle(0, 0, bw, h, 2.0f);

  if (withScale)
  {
    const visage::Font font = numberFont(canvas, 8.0f);
    const float row = 10.0f * textRowScale(canvas.textScale(), 8.0f);
    canvas.setColour(kColourInk);
    for (const int v : {0, 3, 6, 12, 18, 24})
    {
      const std::string label = v == 0 ? "0" : "-" + std::to_string(v);
      // Centres each label on the bar's end for that value; the clamp keeps 0 and 24 inside the
      // frame.
      const float y =
        std::clamp(static_cast<float>(v) * (h - 4.0f) / kRangeDb + 2.0f - row / 2.0f, 0.0f, std::max(h - row, 0.0f));
      canvas.text(label, font, visage::Justification::Left, bw + 5.0f, y, w - bw - 5.0f, row);
    }
  }

  const float f = shown_ / kRangeDb;
  const float bar = (h - 4.0f) * f;
  if (bar > 0.5f)
  {
    canvas.setColour(f > 0.5f ? 0xDCE05040u : 0xDCD47A3Eu);
    canvas.rectangle(2.0f, 2.0f, bw - 4.0f, bar);
  }
}
}  // namespace TessaloomUI
