// A Moog ladder simulated as four soft-clipped integrators, stepped by the classical fourth-order Runge-Kutta rule.
#include "engine/filter/RKSimulationMoog.h"

#include <algorithm>
#include <numbers>

RKSimulationMoog::RKSimulationMoog(float sampleRate)
  : LadderFilterBase(sampleRate), mStep(1.0 / (mOversampling * static_cast<double>(mSampleRate)))
{
  SetCutoff(1000.0f);
  SetResonance(1.0f);
}

void RKSimulationMoog::SetCutoff(float cutoff)
{
  mCutoff = static_cast<float>(2.0 * std::numbers::pi * static_cast<double>(cutoff));
}

void RKSimulationMoog::SetResonance(float resonance) { mResonance = resonance; }

double RKSimulationMoog::Clip(double v) const
{
  const float u = std::clamp(static_cast<float>(v * mInverseSaturation), -1.0f, 1.0f);
  return static_cast<float>(mSaturation * static_cast<double>(u - u * u * u / 3.0f));
}

RKSimulationMoog::State RKSimulationMoog::StateDerivatives(double input, const State& s) const
{
  const double w = mCutoff;
  const double c0 = Clip(s[0]);
  const double c1 = Clip(s[1]);
  const double c2 = Clip(s[2]);
  return {w * (Clip(input - static_cast<double>(mResonance) * s[3]) - c0), w * (c0 - c1), w * (c1 - c2),
          w * (c2 - Clip(s[3]))};
}

void RKSimulationMoog::Process(float* samples, unsigned count)
{
  const double h = mStep;
  for (unsigned n = 0; n < count; ++n)
  {
    const double in = samples[n];
    for (int o = 0; o < mOversampling; ++o)
    {
      State& s = mState;
      State probe;
      const State k1 = StateDerivatives(in, s);
      for (size_t i = 0; i < 4; ++i)
        probe[i] = s[i] + 0.5 * h * k1[i];
      const State k2 = StateDerivatives(in, probe);
      for (size_t i = 0; i < 4; ++i)
        probe[i] = s[i] + 0.5 * h * k2[i];
      const State k3 = StateDerivatives(in, probe);
      for (size_t i = 0; i < 4; ++i)
        probe[i] = s[i] + h * k3[i];
      const State k4 = StateDerivatives(in, probe);
      for (size_t i = 0; i < 4; ++i)
        s[i] += h / 6.0 * (k1[i] + 2.0 * k2[i] + 2.0 * k3[i] + k4[i]);
    }
    samples[n] = static_cast<float>(mState[3]);
  }
}

void RKSimulationMoog::Reset() { mState = {}; }
