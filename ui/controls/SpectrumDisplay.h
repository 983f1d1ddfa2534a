// A layer's spectrum as 96 bars on a logarithmic frequency axis, with a captured spectrum as a dashed line.
#pragma once

#include "platform/visage/Frame.h"

#include <array>
#include <cstdint>

namespace TessaloomUI
{
class SpectrumDisplay : public visage::Frame
{
public:
  static constexpr int kBands = 96;
  static constexpr int kBins = 1024;

  // Owner-written fields (UI thread), followed by redraw(). Magnitudes are linear.
  std::array<float, kBands> liveBands{};
  std::array<float, kBands> capturedBands{};
  bool captureShown = false;
  uint32_t colour = 0xFFB65E45;

  // The idle tick's feed: band i takes the largest of its bins, but falls by at most 6 % per tick; a captured
  // spectrum (null when the layer holds none) is banded without the fall and shown. Requests a redraw.
  void setSpectrum(const float* magnitudes, const float* captured);

  void draw(visage::Canvas& canvas) override;

  // Bins [first, end) of band i (0..kBands - 1, others clamped): log-spaced, each band at least one bin wide.
  static void bandBins(int band, int& first, int& end);
  // Height fraction 0..1 of a magnitude: 0.3 is 0 dB, the scale spans -36..+6 dB.
  static float bandLevel(float magnitude);
};
}  // namespace TessaloomUI
