// One cycle of a modulation lane's LFO as the lane shapes it: shape times depth, bent by the lane's curve, times
// the amount; with the amount's range and a playhead at the current phase.
#pragma once

#include "platform/visage/Frame.h"

#include <cstdint>

namespace TessaloomUI
{
class LFOWaveformDisplay : public visage::Frame
{
public:
  // The modulation lanes' curve function (value -1..1, curve index, seed). The owner passes the sound engine's
  // own, so the display bends the wave exactly as the engine does without the controls depending on the engine.
  using ModCurveFunction = float (*)(float value, int32_t curve, int32_t seed);

  explicit LFOWaveformDisplay(ModCurveFunction modCurve);
  ~LFOWaveformDisplay() override;

  // Owner-written fields (UI thread), each followed by redraw().
  int32_t shape = 0;  // 0 sine, 1 triangle, 2 saw, 3 square, 4 smooth random, 5 stepped random, else flat
  float depth = 1.0f;
  float amount = 0.0f;
  int32_t curve = 0;
  int32_t seed = 0;
  float phase = 0.0f;

  void draw(visage::Canvas& canvas) override;

  float evaluateLfoShape(float x) const;
  // The drawn value at phase x: curve(shape × depth) × amount.
  float displayedValue(float x) const;
  // Repeatable random value of step k in -1..1.
  static float randomStep(int32_t seed, int32_t k);

private:
  ModCurveFunction modCurve_;
};
}  // namespace TessaloomUI
