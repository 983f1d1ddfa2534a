// A zero-delay-feedback ladder of four trapezoidal one-pole stages.
#include "engine/filter/OberheimVariationMoog.h"

#include "engine/dsp/FastTanh.h"

#include <cmath>
#include <numbers>

// Solves the feedback loop without a delay by first summing what the four stored stage states will
// add to the output, then working out the ladder input from that sum and ticking the stages in
// order. SetCutoff and SetResonance both refresh the loop divisor, so they may be called in either
// order.
OnePoleStage::OnePoleStage(float rate) : sampleRate(rate) {}

void OnePoleStage::Reset()
{
  alpha = 1.0;
  beta = 0.0;
  gamma = 1.0;
  delta = 0.0;
  epsilon = 0.0;
  a0 = 1.0;
  feedback = 0.0;
  z = 0.0;
}

double OnePoleStage::Tick(double s)
{
  const double shaped = s * gamma + feedback + epsilon * FeedbackOutput();
  // With the default taps this gives y = alpha·s + (1 - alpha)·z, the form the beta values in
  // SetCutoff rely on.
  const double v = (a0 * shaped - z) * alpha;
  const double y = v + z;
  z = v + y;
  return y;
}

OberheimVariationMoog::OberheimVariationMoog(float sampleRate)
  : LadderFilterBase(sampleRate),
    mStages{OnePoleStage(sampleRate), OnePoleStage(sampleRate), OnePoleStage(sampleRate), OnePoleStage(sampleRate)}
{
  SetCutoff(1000.0f);
  SetResonance(0.1f);
}

void OberheimVariationMoog::SetCutoff(float cutoff)
{
  mCutoff = cutoff;
  const double g = PrewarpTan(std::numbers::pi * static_cast<double>(cutoff) / static_cast<double>(mSampleRate));
  const double bigG = g / (1.0 + g);
  for (OnePoleStage& stage : mStages)
    stage.alpha = bigG;
  // Each beta is its stage's state gain times the gain of the stages after it. At a quarter of the
  // sample rate g is 1 and bigG 0.5, so the betas are 0.0625, 0.125, 0.25 and 0.5, and mG4 is
  // 0.0625.
  mStages[0].beta = bigG * bigG * bigG / (1.0 + g);
  mStages[1].beta = bigG * bigG / (1.0 + g);
  mStages[2].beta = bigG / (1.0 + g);
  mStages[3].beta = 1.0 / (1.0 + g);
  mG4 = bigG * bigG * bigG * bigG;
  mAlpha0 = 1.0 / (1.0 + mK * mG4);
  mWeights = {0.0, 0.0, 0.0, 0.0, 1.0};
}

void OberheimVariationMoog::SetResonance(float resonance)
{
  mResonance = resonance;
  mK = 4.0 * static_cast<double>(resonance);
  mAlpha0 = 1.0 / (1.0 + mK * mG4);
}

void OberheimVariationMoog::Process(float* samples, unsigned count)
{
  for (unsigned n = 0; n < count; ++n)
  {
    double sigma = 0.0;
    // Must finish before the first Tick, which overwrites the states read here.
    for (const OnePoleStage& stage : mStages)
      sigma += stage.FeedbackOutput();
    // Offsets the 1 / (1 + mK) loss that the feedback causes at DC.
    const double in = static_cast<float>(static_cast<double>(samples[n]) * (1.0 + mK));
    // The linear loop is solved first and the tanh applied to its result, so no iteration is
    // needed.
    const double u = ExpTanh((in - mK * sigma) * mAlpha0 * mSaturation);
    const double y1 = mStages[0].Tick(u);
    const double y2 = mStages[1].Tick(y1);
    const double y3 = mStages[2].Tick(y2);
    const double y4 = mStages[3].Tick(y3);
    samples[n] =
      static_cast<float>(mWeights[0] * u + mWeights[1] * y1 + mWeights[2] * y2 + mWeights[3] * y3 + mWeights[4] * y4);
  }
}

void OberheimVariationMoog::Reset()
{
  for (OnePoleStage& stage : mStages)
    stage.Reset();
}
