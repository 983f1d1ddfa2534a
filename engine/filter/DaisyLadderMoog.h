// A four-times oversampled Huovilainen-style ladder with a passband-compensated feedback, in single precision;
// its output is the fourth stage.
#pragma once

#include "engine/filter/LadderFilter.h"

#include <array>

class DaisyLadderMoog final : public LadderFilterBase
{
public:
  explicit DaisyLadderMoog(float sampleRate);

  void Process(float* samples, unsigned count) override;
  void SetResonance(float resonance) override;
  void SetCutoff(float cutoff) override;
  void Reset() override;
  // Both channels on two lanes; Process runs one channel on both, so the results are the same.
  void ProcessPair(LadderFilterBase& right, float& leftSample, float& rightSample) override;

private:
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
