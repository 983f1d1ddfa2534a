// D'Angelo and Välimäki's improved virtual-analog Moog ladder.
#include "engine/filter/ImprovedMoog.h"

#include "engine/dsp/FastTanh.h"

#include <cmath>
#include <numbers>

namespace
{
// Twice the thermal voltage 0.312 V.
constexpr double kTwoVt = 0.624;
}  // namespace

ImprovedMoog::ImprovedMoog(float sampleRate) : LadderFilterBase(sampleRate)
{
  SetCutoff(1000.0f);
  SetResonance(0.1f);
}

// The factor (1 - w) / (1 + w) shrinks the gain as the cutoff rises: 1000 Hz at 48 kHz gives w
// near 0.065 and a factor near 0.88. It reaches zero at the sample rate over π, so the gain is
// positive only below that.
void ImprovedMoog::SetCutoff(float cutoff)
{
  mCutoff = cutoff;
  const double w = std::numbers::pi * static_cast<double>(cutoff) / static_cast<double>(mSampleRate);
  mG = 3.9207076316800618 * static_cast<double>(cutoff) * (1.0 - w) / (1.0 + w);  // 4π·0.312
}

void ImprovedMoog::SetResonance(float resonance) { mResonance = resonance; }

void ImprovedMoog::Process(float* samples, unsigned count)
{
  const double halfStep = 1.0 / (2.0 * static_cast<double>(mSampleRate));
  const double resonance = mResonance;
  for (unsigned n = 0; n < count; ++n)
  {
    // The first stage inverts, so adding mV[3], still the previous sample's value, acts as
    // negative feedback and the output has the opposite polarity to the input.
    double dV = -mG * (ExpTanh((mDrive * static_cast<double>(samples[n]) + resonance * mV[3]) / kTwoVt) + mTV[0]);
    mV[0] += (dV + mDV[0]) * halfStep;
    mDV[0] = dV;
    // Refreshed before the loop so that stage 1 sees this sample's value.
    mTV[0] = ExpTanh(mV[0] / kTwoVt);
    for (size_t i = 1; i < 4; ++i)
    {
      dV = mG * (mTV[i - 1] - mTV[i]);
      mV[i] += (dV + mDV[i]) * halfStep;
      mDV[i] = dV;
      mTV[i] = ExpTanh(mV[i] / kTwoVt);
    }
    samples[n] = static_cast<float>(mV[3]);
  }
}

void ImprovedMoog::Reset()
{
  mV = {};
  mDV = {};
  mTV = {};
}
