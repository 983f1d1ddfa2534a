// Spectrum display: banding of the published bins and the bar and capture-line drawing.
#include "ui/controls/SpectrumDisplay.h"

#include "ui/controls/ControlLook.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace TessaloomUI
{
namespace
{
// Folds linear magnitudes into logarithmically spaced bands and draws them as bars, with an
// optional dashed line for a captured spectrum. setSpectrum reduces each band's bins to their peak
// and stores it; draw reads the stored bands later, so the caller's buffers are needed only during
// the call. Both go through bandLevel, so the redraw test compares the same height fractions that
// are drawn. A non-null buffer must hold kBins values.
struct BinRange
{
  int first;
  int end;
};

// Worked out once: the feed bands every spectrum on every tick.
const std::array<BinRange, SpectrumDisplay::kBands>& BandRanges()
{
  static const std::array<BinRange, SpectrumDisplay::kBands> ranges = []
  {
    constexpr int kBands = SpectrumDisplay::kBands;
    constexpr int kBins = SpectrumDisplay::kBins;
    const double bins = kBins;
    std::array<BinRange, kBands> out{};
    for (int band = 0; band < kBands; ++band)
    {
      // Band 0 starts at 1024^0 = 1, so bin 0 is in no band. Band 48 starts at 1024^0.5 = 32 and
      // ends before bin 34.
      const int first = std::min(static_cast<int>(std::pow(bins, static_cast<double>(band) / kBands)), kBins - 1);
      // Low bands are narrower than a bin, so the minimum of one makes bands 0 to 9 all read bin
      // 1. It also keeps the range non-empty, which setSpectrum needs to dereference max_element's
      // result.
      const int end =
        std::min(std::max(first + 1, static_cast<int>(std::pow(bins, static_cast<double>(band + 1) / kBands))), kBins);
      out[static_cast<std::size_t>(band)] = {first, end};
    }
    return out;
  }();
  return ranges;
}
}  // namespace

void SpectrumDisplay::bandBins(int band, int& first, int& end)
{
  const BinRange& range = BandRanges()[static_cast<std::size_t>(std::clamp(band, 0, kBands - 1))];
  first = range.first;
  end = range.end;
}

float SpectrumDisplay::bandLevel(float magnitude)
{
  // The negated test also turns NaN into an empty bar and keeps zero away from the logarithm.
  if (!(magnitude > 1e-6f))
    return 0.0f;
  const float db = 20.0f * std::log10(magnitude / 0.3f);
  // A magnitude of 0.15 is about -6 dB, giving 30 / 42 = 0.71 of the height.
  return (std::clamp(db, -36.0f, 6.0f) + 36.0f) / 42.0f;
}

void SpectrumDisplay::setSpectrum(const float* magnitudes, const float* captured)
{
  // Only a change of what the bars and the line show asks for a redraw: a silent spectrum decays to nothing
  // and then stays still.
  bool changed = captureShown != (captured != nullptr);
  for (int i = 0; i < kBands; ++i)
  {
    int first = 0, end = 0;
    bandBins(i, first, end);
    float& live = liveBands[static_cast<std::size_t>(i)];
    // Heights are compared, not magnitudes, so a band still decaying below -36 dB causes no
    // redraw.
    const float before = bandLevel(live);
    if (magnitudes != nullptr)
      live = std::max(*std::max_element(magnitudes + first, magnitudes + end), live * 0.94f);
    else
      live *= 0.94f;
    changed = changed || bandLevel(live) != before;
    if (captured != nullptr)
    {
      float& line = capturedBands[static_cast<std::size_t>(i)];
      const float shown = bandLevel(line);
      line = *std::max_element(captured + first, captured + end);
      changed = changed || bandLevel(line) != shown;
    }
  }
  captureShown = captured != nullptr;
  if (changed)
    redraw();
}

void SpectrumDisplay::draw(visage::Canvas& canvas)
{
  const float w = width(), h = height();
  canvas.setColour(kColourDisplay);
  canvas.roundedRectangle(0, 0, w, h, 3.0f);
  canvas.setColour(0x12F1EADB);
  for (int k = 1; k <= 3; ++k)
    canvas.rectangle(0, static_cast<float>(k) * h / 4.0f, w, 1.0f);

  const float bw = w / kBands;
  canvas.setColour(visage::colour::withAlpha(colour, 0xFF));
  for (int j = 0; j < kBands; ++j)
  {
    // The 4 px taken off the height leave 2 px clear above a full bar and 2 below.
    const float bar = (h - 4.0f) * bandLevel(liveBands[static_cast<std::size_t>(j)]);
    if (bar > 0.0f)
      canvas.rectangle(static_cast<float>(j) * bw + 1.0f, h - bar - 2.0f, bw - 2.0f, bar);
  }

  if (!captureShown)
    return;
  visage::Path line;
  for (int j = 0; j < kBands; ++j)
  {
    const float bar = (h - 4.0f) * bandLevel(capturedBands[static_cast<std::size_t>(j)]);
    const float y = bar > 0.0f ? h - bar : h;
    const float x = static_cast<float>(j) * bw + bw / 2.0f;
    if (j == 0)
      line.moveTo(x, y - 2.0f);
    else
      line.lineTo(x, y - 2.0f);
  }
  visage::StrokeStyle style;
  style.width = 1.5f;
  style.dashes = {3.0f, 3.0f};
  canvas.setColour(0xF5D4A44A);
  canvas.stroke(line, style);
}
}  // namespace TessaloomUI
