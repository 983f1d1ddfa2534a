// A four-times oversampled ladder with a passband-compensated feedback, in single precision.
#include "engine/filter/DaisyLadderMoog.h"

#include <algorithm>
#include <numbers>

// Turns each input sample into four ladder substeps and returns their average. The setters reduce
// cutoff and resonance to a few coefficients, and Run loads them with the stage memory of two
// models into lanes, advances both together and writes the memory back. Feedback comes from the
// fourth stage as the previous substep left it, so no equation has to be solved.
DaisyLadderMoog::DaisyLadderMoog(float sampleRate)
  : PairedLadderFilter(sampleRate), mOversampledStep(1.0f / (4.0f * mSampleRate))
{
  SetCutoff(5000.0f);
  SetResonance(0.1f);
}

void DaisyLadderMoog::SetCutoff(float cutoff)
{
  mCutoff = cutoff;
  // Caps wc at 2π·0.425/4, about 0.67, and so bounds the range in which the two polynomials are
  // used.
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
  // Holds k within 0..7.2; a resonance of 1 gives 4.
  mK = 4.0f * std::max(std::min(resonance, 1.8f), 0.0f);
}

void DaisyLadderMoog::Run(DaisyLadderMoog& self, DaisyLadderMoog& other, float& leftSample, float& rightSample)
{
  // Each lane does the single-channel arithmetic step for step.
  using Float2 = float __attribute__((vector_size(8)));
  // Unlike Krajeski's ladder, the current stage input carries 1/1.3 and the previous one 0.3/1.3.
  constexpr float kCurrentWeight = 1.0f / 1.3f;
  constexpr float kPreviousWeight = 0.3f / 1.3f;
  const auto lanes = [&self, &other](auto member) { return Float2{self.*member, other.*member}; };
  const Float2 alpha = lanes(&DaisyLadderMoog::mAlpha);
  const Float2 k = lanes(&DaisyLadderMoog::mK);
  const Float2 qAdjust = lanes(&DaisyLadderMoog::mQAdjust);
  const Float2 passbandGain = lanes(&DaisyLadderMoog::mPassbandGain);
  const Float2 previousInput = lanes(&DaisyLadderMoog::mPreviousInput);
  Float2 stageInput[4];
  Float2 stageOutput[4];
  for (size_t i = 0; i < 4; ++i)
  {
    stageInput[i] = Float2{self.mStageInput[i], other.mStageInput[i]};
    stageOutput[i] = Float2{self.mStageOutput[i], other.mStageOutput[i]};
  }

  const Float2 in = lanes(&DaisyLadderMoog::mScaledDrive) * Float2{leftSample, rightSample};
  Float2 total{0.0f, 0.0f};
  for (int j = 0; j < 4; ++j)
  {
    const float c = static_cast<float>(j) / 4.0f;
    const Float2 m = (1.0f - c) * in + c * previousInput;
    // The passbandGain term offsets the level lost to feedback: with k = 4 and qAdjust near 1, the
    // small-signal steady gain is 3/5 instead of 1/5.
    Float2 u = m - (stageOutput[3] - passbandGain * m) * k * qAdjust;
    const Float2 u2 = u * u;
    const Float2 shaped = u * (27.0f + u2) / (27.0f + 9.0f * u2);
    // The rational curve reaches 3·36/108 = 1 at u = 3, so the limit joins it without a jump.
    u = u > 3.0f ? Float2{1.0f, 1.0f} : (u < -3.0f ? Float2{-1.0f, -1.0f} : shaped);
    Float2 s = u;
    for (size_t i = 0; i < 4; ++i)
    {
      const Float2 y = (s * kCurrentWeight + stageInput[i] * kPreviousWeight - stageOutput[i]) * alpha + stageOutput[i];
      stageOutput[i] = y;
      // Saved only after y has used the old value, and before s moves on to the next stage.
      stageInput[i] = s;
      s = y;
    }
    total += 0.25f * stageOutput[3];
  }
  for (size_t i = 0; i < 4; ++i)
  {
    self.mStageInput[i] = stageInput[i][0];
    other.mStageInput[i] = stageInput[i][1];
    self.mStageOutput[i] = stageOutput[i][0];
    other.mStageOutput[i] = stageOutput[i][1];
  }
  // Kept after mScaledDrive, the form in which the next sample blends it.
  self.mPreviousInput = in[0];
  other.mPreviousInput = in[1];
  leftSample = total[0];
  rightSample = total[1];
}

void DaisyLadderMoog::Reset()
{
  mStageInput = {};
  mStageOutput = {};
  mPreviousInput = 0.0f;
}
