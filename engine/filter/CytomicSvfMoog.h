// Andrew Simper's trapezoidal state-variable filter used as a two-pole low-pass, in single precision.
#pragma once

#include "engine/filter/LadderFilter.h"

class CytomicSvfMoog final : public LadderFilterBase
{
public:
  explicit CytomicSvfMoog(float sampleRate);

  void Process(float* samples, unsigned count) override;
  void SetResonance(float resonance) override;
  void SetCutoff(float cutoff) override;
  void Reset() override;
  // One tan for both channels.
  void SetCutoffPair(LadderFilterBase& right, float cutoff) override;

private:
  void UpdateCoefficients();

  float mIc1 = 0.0f;
  float mIc2 = 0.0f;
  float mG = 0.0f;
  float mK = 0.0f;
  float mA1 = 0.0f;
  float mA2 = 0.0f;
  float mA3 = 0.0f;
  float mM0 = 0.0f;
  float mM1 = 0.0f;
  float mM2 = 1.0f;
};
