// Stilson's digital Moog ladder: four clipped one-pole stages with a table-compensated feedback gain.
#pragma once

#include "engine/filter/LadderFilter.h"

#include <array>

inline constexpr int kStilsonGainTableSize = 199;

// Feedback gain at full resonance, indexed by 99·p + 99 where p is the pole coefficient (-1 .. 1).
extern const std::array<float, kStilsonGainTableSize> kStilsonGainTable;

class StilsonMoog final : public LadderFilterBase
{
public:
  explicit StilsonMoog(float sampleRate);

  void Process(float* samples, unsigned count) override;
  void SetResonance(float resonance) override;
  void SetCutoff(float cutoff) override;
  void Reset() override;

  double PoleCoefficient() const { return mPole; }
  double ResonanceGain() const { return mResonanceGain; }

private:
  double mPole = 0.0;
  double mResonanceGain = 0.0;
  std::array<double, 4> mState{};
  double mOutput = 0.0;
};
