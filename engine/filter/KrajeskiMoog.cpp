// Krajeski's Moog ladder.
#include "engine/filter/KrajeskiMoog.h"

#include "engine/dsp/FastTanh.h"

#include <algorithm>
#include <cmath>
#include <numbers>

// Drives the input through a tanh and then four one-pole stages in series, with the fourth fed
// back one sample late. Polynomials in the angular cutoff set the stage gain and the feedback
// gain, and the latter keeps its old value after SetCutoff until SetResonance runs again.
KrajeskiMoog::KrajeskiMoog(float sampleRate) : LadderFilterBase(sampleRate)
{
  SetCutoff(1000.0f);
  SetResonance(0.1f);
}

void KrajeskiMoog::SetCutoff(float cutoff)
{
  mCutoff = cutoff;
  const double wc = 2.0 * std::numbers::pi * static_cast<double>(cutoff) / static_cast<double>(mSampleRate);
  mWc = wc;
  mG = 0.9892 * wc - 0.4342 * wc * wc + 0.1381 * wc * wc * wc - 0.0202 * wc * wc * wc * wc;
}

void KrajeskiMoog::SetResonance(float resonance)
{
  mResonance = resonance;
  const double wc = mWc;
  mGRes = static_cast<double>(resonance) * (1.0029 + 0.0526 * wc - 0.926 * wc * wc + 0.0218 * wc * wc * wc);
}

void KrajeskiMoog::Process(float* samples, unsigned count)
{
  // Here the delayed stage input carries 1/1.3 and the current one 0.3/1.3.
  constexpr double kDelayedWeight = 0.7692307692307692;
  constexpr double kCurrentWeight = 0.23076923076923075;
  for (unsigned n = 0; n < count; ++n)
  {
    const double x = samples[n];
    // With mGComp at 1, a settled output equal to x cancels the feedback term, so resonance does
    // not thin the low end.
    mStage[0] = ExpTanh(mDrive * (x - 4.0 * mGRes * (mStage[4] - mGComp * x)));
    for (size_t i = 0; i < 4; ++i)
    {
      // The two weights sum to 1, which gives each stage unity gain at DC.
      const double v = mG * (mDelay[i] * kDelayedWeight + mStage[i] * kCurrentWeight - mStage[i + 1]) + mStage[i + 1];
      mStage[i + 1] = std::clamp(static_cast<double>(static_cast<float>(v)), -1e30, 1e30);
      mDelay[i] = mStage[i];
    }
    samples[n] = static_cast<float>(mStage[4]);
  }
}

void KrajeskiMoog::Reset()
{
  mStage = {};
  mDelay = {};
}
