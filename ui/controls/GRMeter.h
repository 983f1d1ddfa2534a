// Compressor gain-reduction meter: a bar hanging from the top over 0..24 dB, with a "GR" title and a dB scale.
#pragma once

#include "platform/visage/Frame.h"

namespace TessaloomUI
{
class GRMeter : public visage::Frame
{
public:
  static constexpr float kRangeDb = 24.0f;

  // UI thread, once per idle tick: the gain reduction in dB (0 = none), clamped to 0..24; not-a-number reads as 0.
  void setReduction(float reductionDb);
  void draw(visage::Canvas& canvas) override;

  float shownReduction() const { return shown_; }
  float smoothedReduction() const { return smoothed_; }

private:
  float shown_ = 0.0f;
  float smoothed_ = 0.0f;
};
}  // namespace TessaloomUI
