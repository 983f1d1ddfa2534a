// A four-times oversampled ladder with a passband-compensated feedback, in single precision.
#include "engine/filter/DaisyLadderMoog.h"

#include "engine/dsp/FastTanh.h"

#include <algorithm>
#include <numbers>

DaisyLadderMoog::DaisyLadderMoog(float sampleRate)
  : LadderFilterBase(sampleRate), mOversampledStep(1.0f / (4.0f * mSampleRate))
{
  SetCutoff(5000.0f);
  SetResonance(0.1f);
}

void DaisyLadderMoog::SetCutoff(float cutoff)
{
  mCutoff = cutoff;
  const float f = std::max(std::min(cutoff, 0.425f * mSampleRate), 5.0f);
  const float wc = f * 2.0f * std::numbers::pi_v<float> * mOversampledStep;
  const float wc2 = wc * wc;
  // 0.4324 is this design's own fit, not the 0.4342 of Krajeski's.
  mAlpha = 0.9892f * wc - 0.4324f * wc2 + 0.1381f * wc2 * wc - 0.0202f * wc2 * wc2;
  mQAdjust = 1.006f + 0.0536f * wc - 0.095f * wc2 - 0.05f * wc2 * wc2;
}

void DaisyLadderMoog::SetResonance(float resonance)
{
  mResonance = resonance;
  mK = 4.0f * std::max(std::min(resonance, 1.8f), 0.0f);
}

void DaisyLadderMoog::Process(float* samples, unsigned count)
{
  // Unlike Krajeski's ladder, the current stage input carries 1/1.3 and the previous one 0.3/1.3.
  constexpr float kCurrentWeight = 1.0f / 1.3f;
  constexpr float kPreviousWeight = 0.3f / 1.3f;
  for (unsigned n = 0; n < count; ++n)
  {
    const float in = mScaledDrive * samples[n];
    float total = 0.0f;
    for (int j = 0; j < 4; ++j)
    {
      const float c = static_cast<float>(j) / 4.0f;
      const float m = (1.0f - c) * in + c * mPreviousInput;
      float u = m - (mStageOutput[3] - mPassbandGain * m) * mK * mQAdjust;
      u = u > 3.0f ? 1.0f : (u < -3.0f ? -1.0f : FastTanh(u));
      float s = u;
      for (size_t k = 0; k < 4; ++k)
      {
        const float y =
          (s * kCurrentWeight + mStageInput[k] * kPreviousWeight - mStageOutput[k]) * mAlpha + mStageOutput[k];
        mStageOutput[k] = y;
        mStageInput[k] = s;
        s = y;
      }
      total += 0.25f * mStageOutput[3];
    }
    mPreviousInput = in;
    samples[n] = total;
  }
}

void DaisyLadderMoog::Reset()
{
  mStageInput = {};
  mStageOutput = {};
  mPreviousInput = 0.0f;
}
