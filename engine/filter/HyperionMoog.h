// A zero-delay-feedback ladder whose stage nonlinearities are anti-aliased by first-order antiderivatives and
// solved by Newton iteration, with a thermal voltage that rises with the signal.
#pragma once

#include "engine/filter/LadderFilter.h"

#include <array>

// log(cosh(a)) for a ≥ 0: a series near 0, a fitted quartic in the middle, the asymptote above 4.
double LogCoshApprox(double a);

class HyperionMoog final : public PairedLadderFilter<HyperionMoog>
{
public:
  explicit HyperionMoog(float sampleRate);

  void SetResonance(float resonance) override;
  void SetCutoff(float cutoff) override;
  void Reset() override;
  // One tan for both channels.
  void SetCutoffPair(LadderFilterBase& right, float cutoff) override;

private:
  friend class PairedLadderFilter<HyperionMoog>;
  struct Lanes;
  // One sample of each of two models, one per lane; both may be the same model.
  static void Run(HyperionMoog& self, HyperionMoog& other, float& leftSample, float& rightSample);

  // The previous antiderivative values are not kept: they are worked out again from the previous input and
  // thermal voltage on the rare samples whose thermal voltage holds still, which is the only time they are read.
  std::array<double, 4> mZ{};
  double mBigG = 0.0;
  double mG4 = 0.0;
  double mAlpha0 = 1.0;
  double mK = 0.0;
  std::array<double, 4> mBeta{};
  std::array<double, 4> mPreviousInput{};
  std::array<double, 4> mPreviousVt{};
  double mInputPreviousInput = 0.0;
  double mInputPreviousVt = 0.0;
  double mVt = 0.312;
  double mVtDepth = 0.05;
  bool mVtModulation = true;
  double mDrive = 1.0;
  std::array<double, 5> mWeights{0.0, 0.0, 0.0, 0.0, 1.0};
  int mNewtonIterations = 2;
};
