// A four-times oversampled Huovilainen-style ladder with a passband-compensated feedback, in single precision;
// its output is the fourth stage.
#pragma once

#include "engine/filter/LadderFilter.h"

#include <array>

class DaisyLadderMoog final : public PairedLadderFilter<DaisyLadderMoog>
{
public:
  explicit DaisyLadderMoog(float sampleRate);

  void SetResonance(float resonance) override;
  void SetCutoff(float cutoff) override;
  void Reset() override;

private:
  friend class PairedLadderFilter<DaisyLadderMoog>;
  // One sample of each of two models, one per lane; both may be the same model.
  static void Run(DaisyLadderMoog& self, DaisyLadderMoog& other, float& leftSample, float& rightSample);

  float mOversampledStep;  // 1 / (4 × rate)
  float mAlpha = 0.0f;
  std::array<float, 4> mStageInput{};
  std::array<float, 4> mStageOutput{};
  float mK = 0.0f;
  float mQAdjust = 1.0f;
  float mPassbandGain = 0.5f;
  float mScaledDrive = 0.5f;
  float mPreviousInput = 0.0f;
};
