// D'Angelo and Välimäki's improved virtual-analog Moog ladder: tanh stages integrated by the trapezoidal rule.
#pragma once

#include "engine/filter/LadderFilter.h"

#include <array>

class ImprovedMoog final : public LadderFilterBase
{
public:
  explicit ImprovedMoog(float sampleRate);

  void Process(float* samples, unsigned count) override;
  void SetResonance(float resonance) override;
  void SetCutoff(float cutoff) override;
  void Reset() override;

private:
  std::array<double, 4> mV{};
  std::array<double, 4> mDV{};
  std::array<double, 4> mTV{};
  double mG = 0.0;
  double mDrive = 1.0;
};
