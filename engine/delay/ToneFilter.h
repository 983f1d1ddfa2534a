// The delay's tone filter (lowpass into highpass) with the feedback gain and output saturation of one feedback path.
#pragma once

#include "engine/dsp/FastTanh.h"

#include <cmath>

class ToneFilter
{
public:
  // Clears both filter states and sets the prepared damping.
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
  void SetFeedback(double gain) { feedback = gain; }
  void SetSaturation(double amount) { saturation = amount; }

  // The tap as it re-enters its line: filtered when enabled, scaled by the feedback gain; a non-finite result
  // becomes 0 and clears the states.
  double Feedback(double tap)
  {
    const double f = (enabled ? Tick(feedbackState, tap) : tap) * feedback;
    if (std::isfinite(f))
      return f;
    ClearStates();
    return 0.0;
  }

  // The tap as it leaves the delay: filtered when enabled, saturated when asked; a non-finite result becomes 0 and
  // clears the states.
  double Shape(double tap)
  {
    double y = enabled ? Tick(outputState, tap) : tap;
    if (saturation > 0.001)
      y = ExpTanh((15.0 * saturation + 1.0) * y);
    if (std::isfinite(y))
      return y;
    ClearStates();
    return 0.0;
  }

  bool Enabled() const { return enabled; }
  double LowpassHz() const { return lowpassHz; }
  double HighpassHz() const { return highpassHz; }

private:
  struct State
  {
    double s1 = 0.0, s2 = 0.0, s3 = 0.0, s4 = 0.0;
  };

  double Tick(State& s, double x) const
  {
    const double bp1 = a1 * s.s1 + a2 * (x - s.s2);
    const double lp1 = s.s2 + a2 * s.s1 + a3 * (x - s.s2);
    s.s1 = 2.0 * bp1 - s.s1;
    s.s2 = 2.0 * lp1 - s.s2;
    const double u = lp1 * k1;
    const double bp2 = b1 * s.s3 + b2 * (u - s.s4);
    const double lp2 = s.s4 + b2 * s.s3 + b3 * (u - s.s4);
    s.s3 = 2.0 * bp2 - s.s3;
    s.s4 = 2.0 * lp2 - s.s4;
    return u - k2 * bp2 - lp2;
  }

  double sampleRate = 48000.0;
  bool enabled = false;
  double feedback = 0.3;
  double saturation = 0.0;
  double lowpassHz = 20000.0;
  double highpassHz = 20.0;
  double damping = 0.0;
  double a1 = 0.0, a2 = 0.0, a3 = 0.0, k1 = 2.0;
  double b1 = 0.0, b2 = 0.0, b3 = 0.0, k2 = 2.0;
  State feedbackState;
  State outputState;
};
