// Output level meter: one channel's level over -60..0 dB with a falling peak line.
#pragma once

#include "platform/visage/Frame.h"

namespace TessaloomUI
{
class VUMeter : public visage::Frame
{
public:
  static constexpr float kFloorDb = -60.0f;

  // UI thread, once per idle tick: the channel's RMS level in dB. Silence (-inf) and other non-finite levels read
  // as the floor, so the meter falls to it and recovers on the next finite level.
  void setLevel(float levelDb);
  void draw(visage::Canvas& canvas) override;

  float shownLevel() const { return shown_; }
  float smoothedLevel() const { return smoothed_; }
  float peakHold() const { return peak_; }

private:
  float shown_ = kFloorDb;
  float smoothed_ = kFloorDb;
  float peak_ = kFloorDb;
};
}  // namespace TessaloomUI
