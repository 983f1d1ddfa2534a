// A Moog ladder simulated as four soft-clipped integrators, stepped by the classical fourth-order Runge-Kutta rule.
#include "engine/filter/RKSimulationMoog.h"

#include <algorithm>
#include <numbers>

// Integrates the ladder's four coupled differential equations, taking one Runge-Kutta step per
// oversampling pass and carrying two channels side by side in vector lanes. The base class feeds
// Run either a stereo pair or the same model twice. The step length is computed from
// mOversampling, so that member has to stay declared ahead of mStep.
RKSimulationMoog::RKSimulationMoog(float sampleRate)
  : PairedLadderFilter(sampleRate), mStep(1.0 / (mOversampling * static_cast<double>(mSampleRate)))
{
  SetCutoff(1000.0f);
  SetResonance(1.0f);
}

void RKSimulationMoog::SetCutoff(float cutoff)
{
  mCutoff = static_cast<float>(2.0 * std::numbers::pi * static_cast<double>(cutoff));
}

void RKSimulationMoog::SetResonance(float resonance) { mResonance = resonance; }

void RKSimulationMoog::Run(RKSimulationMoog& self, RKSimulationMoog& other, float& leftSample, float& rightSample)
{
  // Each lane does the single-channel arithmetic step for step (clip in single precision, the rest in double).
  using Double2 = double __attribute__((vector_size(16)));
  using Float2 = float __attribute__((vector_size(8)));
  using State2 = std::array<Double2, 4>;
  // Reads one member from both models, so the channels may hold different settings.
  const auto lanes = [&self, &other](auto member) { return Double2{self.*member, other.*member}; };
  const Double2 saturation = lanes(&RKSimulationMoog::mSaturation);
  const Double2 inverseSaturation = lanes(&RKSimulationMoog::mInverseSaturation);
  const Double2 w{static_cast<double>(self.mCutoff), static_cast<double>(other.mCutoff)};
  const Double2 resonance{static_cast<double>(self.mResonance), static_cast<double>(other.mResonance)};
  const Double2 h = lanes(&RKSimulationMoog::mStep);
  const auto clip = [&](Double2 v)
  {
    Float2 u = __builtin_convertvector(v * inverseSaturation, Float2);
    // Limiting to ±1 comes before the cubic, which would turn back down beyond it. A NaN fails
    // both comparisons and passes through.
    u = u < -1.0f ? Float2{-1.0f, -1.0f} : (1.0f < u ? Float2{1.0f, 1.0f} : u);
    // The cubic peaks at 2/3 with zero slope at the limit, so a saturation of 3 caps the result at
    // 2. An input of 1.5 gives u = 0.5, shaped to about 0.4583, and returns 1.375.
    const Float2 shaped = u - u * u * u / 3.0f;
    return __builtin_convertvector(
      __builtin_convertvector(saturation * __builtin_convertvector(shaped, Double2), Float2), Double2);
  };
  // Held constant for the whole step, including the midpoint and end probes.
  const Double2 in{static_cast<double>(leftSample), static_cast<double>(rightSample)};
  const auto derivatives = [&](const State2& s)
  {
    const Double2 c0 = clip(s[0]);
    const Double2 c1 = clip(s[1]);
    const Double2 c2 = clip(s[2]);
    // The feedback uses the raw fourth state, clipped only after it is combined with the input,
    // while the last stage's own leak clips that state separately.
    return State2{w * (clip(in - resonance * s[3]) - c0), w * (c0 - c1), w * (c1 - c2), w * (c2 - clip(s[3]))};
  };

  State2 s;
  for (size_t i = 0; i < 4; ++i)
    s[i] = Double2{self.mState[i], other.mState[i]};
  // The oversampling factor is fixed for the class, so one lane's value serves both.
  for (int o = 0; o < self.mOversampling; ++o)
  {
    State2 probe;
    const State2 k1 = derivatives(s);
    // Every probe starts again from s, not from the previous probe; s itself moves only once all
    // four slopes are known.
    for (size_t i = 0; i < 4; ++i)
      probe[i] = s[i] + 0.5 * h * k1[i];
    const State2 k2 = derivatives(probe);
    for (size_t i = 0; i < 4; ++i)
      probe[i] = s[i] + 0.5 * h * k2[i];
    const State2 k3 = derivatives(probe);
    for (size_t i = 0; i < 4; ++i)
      probe[i] = s[i] + h * k3[i];
    const State2 k4 = derivatives(probe);
    for (size_t i = 0; i < 4; ++i)
      s[i] += h / 6.0 * (k1[i] + 2.0 * k2[i] + 2.0 * k3[i] + k4[i]);
  }
  for (size_t i = 0; i < 4; ++i)
  {
    // When both arguments are the same model the lanes hold equal values, so the second store
    // changes nothing.
    self.mState[i] = s[i][0];
    other.mState[i] = s[i][1];
  }
  leftSample = static_cast<float>(s[3][0]);
  rightSample = static_cast<float>(s[3][1]);
}

// Cutoff, resonance and step length are kept, so processing can resume at once.
void RKSimulationMoog::Reset() { mState = {}; }
