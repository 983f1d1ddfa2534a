// Krajeski's Moog ladder: tanh input drive, four stages with a 0.3 zero and a compensated feedback gain.
#pragma once

#include "engine/filter/LadderFilter.h"

#include <array>

class KrajeskiMoog final : public LadderFilterBase
{
public:
  explicit KrajeskiMoog(float sampleRate);

  void Process(float* samples, unsigned count) override;
  // Uses the cutoff of the last SetCutoff, so callers set the cutoff first.
  void SetResonance(float resonance) override;
  void SetCutoff(float cutoff) override;
  void Reset() override;

private:
  std::array<double, 5> mStage{};
  std::array<double, 4> mDelay{};
  double mWc = 0.0;
  double mG = 0.0;
  double mGRes = 0.0;
  double mGComp = 1.0;
  double mDrive = 1.0;
};
