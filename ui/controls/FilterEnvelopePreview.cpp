// Filter envelope preview drawing.
#include "ui/controls/FilterEnvelopePreview.h"

#include "ui/controls/ControlLook.h"
#include "ui/controls/ValueFormatters.h"

#include <algorithm>
#include <cmath>

namespace TessaloomUI
{
namespace
{
// Plots a filter envelope as a translucent area under a stroked line, in a full or a compact
// layout. draw() works out the plot box and the four stage boundaries once, then hands those same
// coordinates to drawDepthMeter() and drawLabels(), so meter and labels follow the curve's layout.
// The constant here is the sustain stage's share of the width, in the same unit as the stage
// times.
constexpr float kPreviewSustainUnits = 0.35f;
}  // namespace

FilterEnvelopePreview::~FilterEnvelopePreview() = default;

std::string FilterEnvelopePreview::depthText(float value)
{
  // Converting a non-finite float to int is undefined, so this check has to come before the
  // rounding.
  if (!std::isfinite(value))
    return std::string("Depth ") + kNoValueText;
  const int percent = static_cast<int>(std::round(value * 100.0f));
  // Only a plus needs adding, since to_string writes the minus itself. The sign is chosen after
  // rounding, so 0.004 reads "0%" and not "+0%".
  return std::string("Depth ") + (percent > 0 ? "+" : "") + std::to_string(percent) + "%";
}

void FilterEnvelopePreview::draw(visage::Canvas& canvas)
{
  const float w = width(), h = height();
  if (w <= 0.0f || h <= 0.0f)
    return;
  if (compact)
  {
    canvas.setColour(kColourDisplay);
    canvas.roundedRectangle(0, 0, w, h, 3.0f);
  }
  else
  {
    canvas.setColour(kColourField);
    canvas.rectangle(0, 0, w, h);
  }

  const float ox = compact ? 6.0f : 10.0f;
  const float oy = compact ? 5.0f : 8.0f;
  // The floor of 1 keeps the plot size positive in frames smaller than their margins.
  const float plotW = compact ? std::max(w - 12.0f, 1.0f) : std::max(w - 20.0f, 1.0f);
  const float plotH = compact ? std::max(h - 10.0f, 1.0f) : std::max(h - 16.0f, 1.0f);
  // The full layout keeps headroom for the depth text and space below the baseline for the stage
  // letters: at h 116, plotH is 100, the peak is at 23 and the baseline at 88.
  const float yp = compact ? 5.0f : 0.15f * plotH + 8.0f;
  const float yb = compact ? plotH + 5.0f : 0.8f * plotH + 8.0f;

  canvas.setColour(compact ? visage::colour::withAlpha(kColourPaper, 0x14)
                           : visage::colour::withAlpha(kColourTrack, 0x55));
  canvas.rectangle(ox, yb, plotW, 1.0f);
  canvas.rectangle(ox, plotH / 2.0f + oy, plotW, 1.0f);

  const float total = attack + decay + kPreviewSustainUnits + release;
  const float xa = ox + attack / total * plotW;
  const float xd = xa + decay / total * plotW;
  const float xs = xd + kPreviewSustainUnits / total * plotW;
  const float xr = xs + release / total * plotW;
  const float ys = yb - (yb - yp) * sustain;

  visage::Path area;
  area.moveTo(ox, yb);
  area.lineTo(xa, yp);
  area.lineTo(xd, ys);
  area.lineTo(xs, ys);
  area.lineTo(xr, yb);
  area.close();
  canvas.setColour(visage::colour::withAlpha(colour, 0x30));
  canvas.fill(area);

  // A second, open path, because stroking the closed area would also draw a line along the
  // baseline.
  visage::Path line;
  line.moveTo(ox, yb);
  line.lineTo(xa, yp);
  line.lineTo(xd, ys);
  line.lineTo(xs, ys);
  line.lineTo(xr, yb);
  visage::StrokeStyle style;
  style.width = compact ? 1.6f : 2.0f;
  canvas.setColour(visage::colour::withAlpha(colour, 0xF0));
  canvas.stroke(line, style);

  if (compact)
  {
    canvas.setColour(kColourPaper);
    canvas.circle(xa, yp, 2.5f);
    canvas.circle(xd, ys, 2.5f);
    canvas.circle(xs, ys, 2.5f);
    return;
  }
  drawDepthMeter(canvas, ox, oy, plotW, plotH);
  drawLabels(canvas, ox, xa, xd, xs, xr, yb);
  canvas.setColour(visage::colour::withAlpha(kColourTrack, 0x40));
  canvas.roundedRectangleBorder(0, 0, w, h, 4.0f, 0.5f);
}

void FilterEnvelopePreview::drawDepthMeter(visage::Canvas& canvas, float ox, float oy, float w, float h) const
{
  const float mx = ox + w - 10.0f;
  const float top = oy + 6.0f;
  canvas.setColour(visage::colour::withAlpha(kColourTrack, 0x70));
  canvas.roundedRectangleBorder(mx, top, 10.0f, h - 12.0f, 0.0f, 1.0f);
  canvas.rectangle(mx, top + (h - 12.0f) / 2.0f, 10.0f, 1.0f);
  canvas.setColour(visage::colour::withAlpha(colour, 0xF0));
  // The marker travels h - 17 pixels from the top of the track: with h 100, depth 1 puts it 0
  // down, depth 0 puts it 41.5 down and depth -1 puts it 83 down. Depth is not clamped here.
  canvas.rectangle(mx - 2.0f, (1.0f - (depth + 1.0f) / 2.0f) * (h - 17.0f) + top, 14.0f, 4.0f);
}

void FilterEnvelopePreview::drawLabels(visage::Canvas& canvas, float ox, float xa, float xd, float xs, float xr,
                                       float yb) const
{
  const visage::Font small = numberFont(canvas, 9.0f);
  canvas.setColour(kColourInk);
  const char* names[] = {"A", "D", "S", "R"};
  // Each letter is centred on the point where its stage begins, not on the middle of the stage.
  const float starts[] = {ox, xa, xd, xs};
  for (int i = 0; i < 4; ++i)
    canvas.text(names[i], small, visage::Justification::Centre, starts[i] - 6.0f, yb + 3.0f, 12.0f, 12.0f);
  canvas.setColour(kColourText);
  // The width stops 18 short of the plot's right end, which keeps the text clear of the depth
  // meter.
  canvas.text(depthText(depth), numberFont(canvas, 10.0f), visage::Justification::Left, ox, 2.0f, xr - ox - 18.0f,
              12.0f);
}
}  // namespace TessaloomUI
