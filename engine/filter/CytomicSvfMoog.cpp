// Andrew Simper's trapezoidal state-variable filter used as a two-pole low-pass.
#include "engine/filter/CytomicSvfMoog.h"

#include <algorithm>
#include <cmath>
#include <numbers>

// Runs a two-integrator filter in place over a block. Cutoff and resonance feed one coefficient
// set, so either setter recomputes it and Process only multiplies and adds. The two states carry
// over between calls until Reset, which leaves the coefficients alone.
CytomicSvfMoog::CytomicSvfMoog(float sampleRate) : LadderFilterBase(sampleRate)
{
  SetCutoff(1000.0f);
  SetResonance(0.1f);
}

void CytomicSvfMoog::SetCutoff(float cutoff)
{
  mCutoff = cutoff;
  UpdateCoefficients();
}

void CytomicSvfMoog::SetCutoffPair(LadderFilterBase& right, float cutoff)
{
  auto& other = static_cast<CytomicSvfMoog&>(right);
  SetCutoff(cutoff);
  // mG depends on the rate and mA1 on mK as well, so copying is only right when both match.
  if (other.mSampleRate != mSampleRate || other.mK != mK)
  {
    other.SetCutoff(cutoff);
    return;
  }
  other.mCutoff = cutoff;
  other.mG = mG;
  other.mA1 = mA1;
  other.mA2 = mA2;
  other.mA3 = mA3;
  other.mM0 = mM0;
  other.mM1 = mM1;
  other.mM2 = mM2;
}

void CytomicSvfMoog::SetResonance(float resonance)
{
  mResonance = resonance;
  // Q = 0.5·e^(3.6889·r) runs from 0.5 at r = 0 to about 20 at r = 1. Kept here, out of the per-sample retune
  // under the filter envelope.
  mK = 1.0f / (0.5f * std::exp(3.6889f * mResonance));
  UpdateCoefficients();
}

void CytomicSvfMoog::UpdateCoefficients()
{
  // Staying below half the rate keeps tan finite and positive: at 48000 Hz, 30000 becomes 23520.
  const float f = std::max(std::min(mCutoff, 0.49f * mSampleRate), 20.0f);
  mG = std::tan(f * std::numbers::pi_v<float> / mSampleRate);
  mA1 = 1.0f / (1.0f + mG * (mG + mK));
  mA2 = mG * mA1;
  mA3 = mG * mA2;
  mM0 = 0.0f;
  mM1 = 0.0f;
  mM2 = 1.0f;
}

void CytomicSvfMoog::Process(float* samples, unsigned count)
{
  for (unsigned n = 0; n < count; ++n)
  {
    const float x = samples[n];
    const float e = x - mIc2;
    const float band = mA1 * mIc1 + mA2 * e;
    const float low = mIc2 + mA2 * mIc1 + mA3 * e;
    // band and low must both come from the old states, so the states change only after them.
    mIc1 = 2.0f * band - mIc1;
    mIc2 = 2.0f * low - mIc2;
    samples[n] = mM0 * x + mM1 * band + mM2 * low;
  }
}

void CytomicSvfMoog::Reset()
{
  mIc1 = 0.0f;
  mIc2 = 0.0f;
}
