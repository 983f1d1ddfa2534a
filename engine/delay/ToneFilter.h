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

  // The output tap through the output filter state when enabled.
  [[gnu::always_inline]] double FilterOutput(double tap) { return enabled ? TickLane(kOutputLane, tap) : tap; }

  // The feedback tap as it re-enters its line (through the feedback state when enabled, scaled by the feedback
  // gain; a non-finite result becomes 0 and clears both states), and then FilterOutput(outputTap), with the two
  // filter steps taken as one pair: the fed value and the filtered output tap.
  [[gnu::always_inline]] DoublePair FeedbackThenFilter(double feedbackTap, double outputTap)
  {
    const DoublePair taps{feedbackTap, outputTap};
    const DoublePair y = enabled ? TickBoth(taps) : taps;
    const double fed = y[0] * feedback;
    if (std::isfinite(fed)) [[likely]]
      return DoublePair{fed, y[1]};
    // The states are cleared before the output's step, so that step starts again from silence.
    ClearStates();
    return DoublePair{0.0, FilterOutput(outputTap)};
  }

  // A filtered output tap made ready for SaturatePair, which may follow later: a value that would leave the
  // saturation non-finite becomes 0 and clears the states. Saturated, only NaN does (+-infinity gives +-1).
  [[gnu::always_inline]] double GuardAhead(double y)
  {
    if (std::abs(y) <= 1.7976931348623157e308) [[likely]]
      return y;
    if (Saturating() && std::isinf(y))
      return y;
    ClearStates();
    return 0.0;
  }

  // The output saturation of two values GuardAhead has passed: their result is finite and within +-1.
  [[gnu::always_inline]] DoublePair SaturatePair(DoublePair y) const
  {
    const DoublePair x = SaturationGain() * y;
    // Driven hard, both lanes are simply +-1 (as ExpTanhPair gives from 20 on): the exp behind the tanh is skipped.
    if (std::abs(x[0]) >= 20.0 && std::abs(x[1]) >= 20.0)
      return (DoublePair)((DoublePairBits)(DoublePair{1.0, 1.0}) | ((DoublePairBits)x & 0x8000000000000000u));
    return ExpTanhPair(x);
  }

  bool Saturating() const { return saturation > 0.001; }
  bool Enabled() const { return enabled; }
  double LowpassHz() const { return lowpassHz; }
  double HighpassHz() const { return highpassHz; }

private:
  // The output path's lane of the filter states.
  static constexpr int kOutputLane = 1;

  double SaturationGain() const { return 15.0 * saturation + 1.0; }

  // One sample through both stages; T is double for one state, or DoublePair for both, with the same operations
  // in the same order either way.
  template <typename T> [[gnu::always_inline]] static T TickWith(const ToneFilter& f, T& s1, T& s2, T& s3, T& s4, T x)
  {
    const T bp1 = f.a1 * s1 + f.a2 * (x - s2);
    const T lp1 = s2 + f.a2 * s1 + f.a3 * (x - s2);
    s1 = 2.0 * bp1 - s1;
    s2 = 2.0 * lp1 - s2;
    const T u = lp1 * f.k1;
    const T bp2 = f.b1 * s3 + f.b2 * (u - s4);
    const T lp2 = s4 + f.b2 * s3 + f.b3 * (u - s4);
    s3 = 2.0 * bp2 - s3;
    s4 = 2.0 * lp2 - s4;
    return u - f.k2 * bp2 - lp2;
  }

  [[gnu::always_inline]] DoublePair TickBoth(DoublePair x) { return TickWith(*this, s1, s2, s3, s4, x); }

  [[gnu::always_inline]] double TickLane(int lane, double x)
  {
    double l1 = s1[lane], l2 = s2[lane], l3 = s3[lane], l4 = s4[lane];
    const double y = TickWith(*this, l1, l2, l3, l4, x);
    s1[lane] = l1;
    s2[lane] = l2;
    s3[lane] = l3;
    s4[lane] = l4;
    return y;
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
  // The two filter states side by side, lane 0 the feedback path's and lane 1 the output path's, so that a feedback
  // step and an output step can run as one pair.
  DoublePair s1{}, s2{}, s3{}, s4{};
};
