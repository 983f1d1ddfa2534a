// The delay's tone filter (lowpass into highpass), run on the left and right taps as one pair.
#pragma once

#include "engine/dsp/FastTanh.h"

#include <cmath>

class ToneFilter
{
public:
  // Clears the states and sets the prepared damping.
  void Prepare(double sampleRate);
  void ClearStates();

  // Recomputes both stages from the sample rate, the two cutoffs and the damping.
  void UpdateCoefficients();

  void SetEnabled(bool on) { enabled = on; }
  void SetCutoffs(double newLowpassHz, double newHighpassHz)
  {
    lowpassHz = newLowpassHz;
    highpassHz = newHighpassHz;
  }

  // Both taps through the filter when enabled, lane 0 through the left state and lane 1 through the right. A tap's
  // one filtered value serves both its feedback and its output. A non-finite result clears the states and is worked
  // out again from silence, so for finite taps the result is always finite.
  [[gnu::always_inline]] DoublePair Filter(DoublePair taps)
  {
    if (!enabled)
      return taps;
    const DoublePair y = Tick(taps);
    if (std::abs(y[0]) <= 1.7976931348623157e308 && std::abs(y[1]) <= 1.7976931348623157e308) [[likely]]
      return y;
    ClearStates();
    return Tick(taps);
  }

  bool Enabled() const { return enabled; }

private:
  [[gnu::always_inline]] DoublePair Tick(DoublePair x)
  {
    const DoublePair bp1 = a1 * s1 + a2 * (x - s2);
    const DoublePair lp1 = s2 + a2 * s1 + a3 * (x - s2);
    s1 = 2.0 * bp1 - s1;
    s2 = 2.0 * lp1 - s2;
    const DoublePair u = lp1 * k1;
    const DoublePair bp2 = b1 * s3 + b2 * (u - s4);
    const DoublePair lp2 = s4 + b2 * s3 + b3 * (u - s4);
    s3 = 2.0 * bp2 - s3;
    s4 = 2.0 * lp2 - s4;
    return u - k2 * bp2 - lp2;
  }

  double sampleRate = 48000.0;
  bool enabled = false;
  double lowpassHz = 20000.0;
  double highpassHz = 20.0;
  double damping = 0.0;
  double a1 = 0.0, a2 = 0.0, a3 = 0.0, k1 = 2.0;
  double b1 = 0.0, b2 = 0.0, b3 = 0.0, k2 = 2.0;
  // The left and right taps' states side by side.
  DoublePair s1{}, s2{}, s3{}, s4{};
};
