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
  [[gnu::always_inline]] double Feedback(double tap)
  {
    return Guard((enabled ? Tick(feedbackState, tap) : tap) * feedback);
  }

  // The tap as it leaves the delay: filtered when enabled, saturated when asked; a non-finite result becomes 0 and
  // clears the states.
  [[gnu::always_inline]] double Shape(double tap)
  {
    double y = enabled ? Tick(outputState, tap) : tap;
    if (Saturating())
      y = ExpTanh(SaturationGain() * y);
    return Guard(y);
  }

  // a.Feedback(tapA) and b.Feedback(tapB) of two different filters, bit for bit, computed as one pair.
  [[gnu::always_inline]] static DoublePair FeedbackPair(ToneFilter& a, double tapA, ToneFilter& b, double tapB)
  {
    const DoublePair taps{tapA, tapB};
    const DoublePair y = (a.enabled && b.enabled) ? TickPair(a, a.feedbackState, b, b.feedbackState, taps)
                                                  : DoublePair{a.enabled ? a.Tick(a.feedbackState, tapA) : tapA,
                                                               b.enabled ? b.Tick(b.feedbackState, tapB) : tapB};
    const DoublePair f = y * DoublePair{a.feedback, b.feedback};
    return DoublePair{a.Guard(f[0]), b.Guard(f[1])};
  }

  // a.Shape(tapA) and b.Shape(tapB) of two different filters, bit for bit, computed as one pair.
  [[gnu::always_inline]] static DoublePair ShapePair(ToneFilter& a, double tapA, ToneFilter& b, double tapB)
  {
    const DoublePair taps{tapA, tapB};
    DoublePair y = (a.enabled && b.enabled) ? TickPair(a, a.outputState, b, b.outputState, taps)
                                            : DoublePair{a.enabled ? a.Tick(a.outputState, tapA) : tapA,
                                                         b.enabled ? b.Tick(b.outputState, tapB) : tapB};
    if (a.Saturating() && b.Saturating())
      y = ExpTanhPair(DoublePair{a.SaturationGain(), b.SaturationGain()} * y);
    else
    {
      if (a.Saturating())
        y[0] = ExpTanh(a.SaturationGain() * y[0]);
      if (b.Saturating())
        y[1] = ExpTanh(b.SaturationGain() * y[1]);
    }
    return DoublePair{a.Guard(y[0]), b.Guard(y[1])};
  }

  bool Enabled() const { return enabled; }
  double LowpassHz() const { return lowpassHz; }
  double HighpassHz() const { return highpassHz; }

private:
  struct State
  {
    double s1 = 0.0, s2 = 0.0, s3 = 0.0, s4 = 0.0;
  };

  bool Saturating() const { return saturation > 0.001; }
  double SaturationGain() const { return 15.0 * saturation + 1.0; }

  double Guard(double y)
  {
    if (std::isfinite(y)) [[likely]]
      return y;
    ClearStates();
    return 0.0;
  }

  // One sample through both stages; T is double, or DoublePair for two filters side by side, with the same
  // operations in the same order either way.
  template <typename T> [[gnu::always_inline]] static T TickWith(T a1, T a2, T a3, T k1, T b1, T b2, T b3, T k2, T& s1,
                                                                 T& s2, T& s3, T& s4, T x)
  {
    const T bp1 = a1 * s1 + a2 * (x - s2);
    const T lp1 = s2 + a2 * s1 + a3 * (x - s2);
    s1 = 2.0 * bp1 - s1;
    s2 = 2.0 * lp1 - s2;
    const T u = lp1 * k1;
    const T bp2 = b1 * s3 + b2 * (u - s4);
    const T lp2 = s4 + b2 * s3 + b3 * (u - s4);
    s3 = 2.0 * bp2 - s3;
    s4 = 2.0 * lp2 - s4;
    return u - k2 * bp2 - lp2;
  }

  [[gnu::always_inline]] double Tick(State& s, double x) const
  {
    return TickWith(a1, a2, a3, k1, b1, b2, b3, k2, s.s1, s.s2, s.s3, s.s4, x);
  }

  [[gnu::always_inline]] static DoublePair TickPair(const ToneFilter& fa, State& sa, const ToneFilter& fb, State& sb,
                                                    DoublePair x)
  {
    DoublePair s1{sa.s1, sb.s1}, s2{sa.s2, sb.s2}, s3{sa.s3, sb.s3}, s4{sa.s4, sb.s4};
    const DoublePair y = TickWith(DoublePair{fa.a1, fb.a1}, DoublePair{fa.a2, fb.a2}, DoublePair{fa.a3, fb.a3},
                                  DoublePair{fa.k1, fb.k1}, DoublePair{fa.b1, fb.b1}, DoublePair{fa.b2, fb.b2},
                                  DoublePair{fa.b3, fb.b3}, DoublePair{fa.k2, fb.k2}, s1, s2, s3, s4, x);
    sa = {s1[0], s2[0], s3[0], s4[0]};
    sb = {s1[1], s2[1], s3[1], s4[1]};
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
  State feedbackState;
  State outputState;
};
