// A zero-delay-feedback ladder of four trapezoidal one-pole stages after Oberheim's variation of the Moog design.
#pragma once

#include "engine/filter/LadderFilter.h"

#include <array>

// One trapezoidal one-pole low-pass stage with the general feedback taps of the variation design.
class OnePoleStage
{
public:
  explicit OnePoleStage(float sampleRate);

  void Reset();
  double Tick(double s);
  double FeedbackOutput() const { return beta * (z + feedback * delta); }

  float sampleRate;
  double alpha = 1.0;
  double beta = 0.0;
  double gamma = 1.0;
  double delta = 0.0;
  double epsilon = 0.0;
  double a0 = 1.0;
  double feedback = 0.0;
  double z = 0.0;
};

class OberheimVariationMoog final : public LadderFilterBase
{
public:
  explicit OberheimVariationMoog(float sampleRate);

  void Process(float* samples, unsigned count) override;
  void SetResonance(float resonance) override;
  void SetCutoff(float cutoff) override;
  // Returns every stage to its constructed values, coefficients included: until the next SetCutoff the stages
  // pass their input through.
  void Reset() override;

private:
  // Held by value: the stages need no memory of their own beyond this object.
  std::array<OnePoleStage, 4> mStages;
  double mK = 0.0;
  double mG4 = 0.0;
  double mAlpha0 = 1.0;
  double mSaturation = 1.0;
  std::array<double, 5> mWeights{0.0, 0.0, 0.0, 0.0, 1.0};
};
