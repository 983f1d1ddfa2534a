// A Moog ladder simulated as four soft-clipped integrators, stepped by the classical fourth-order Runge-Kutta rule.
#pragma once

#include "engine/filter/LadderFilter.h"

#include <array>

class RKSimulationMoog final : public PairedLadderFilter<RKSimulationMoog>
{
public:
  explicit RKSimulationMoog(float sampleRate);

  void SetResonance(float resonance) override;
  // Keeps the angular cutoff 2π·cutoff (rad/s) in the cutoff field instead of Hz.
  void SetCutoff(float cutoff) override;
  void Reset() override;

private:
  friend class PairedLadderFilter<RKSimulationMoog>;
  using State = std::array<double, 4>;

  // One sample of each of two models, one per lane; both may be the same model.
  static void Run(RKSimulationMoog& self, RKSimulationMoog& other, float& leftSample, float& rightSample);

  State mState{};
  double mSaturation = 3.0;
  double mInverseSaturation = 1.0 / 3.0;
  int mOversampling = 1;
  double mStep;
};
