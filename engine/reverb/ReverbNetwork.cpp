// The Misty reverb's network: allocation, clearing and the once-per-block filter design.
#include "engine/reverb/ReverbNetwork.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{
constexpr double kInitialValues[ReverbNetwork::kNumParams] = {1.0, 0.5, 80.0, 1.0, 1.5, 2.0, 80.0, 12000.0, 1.5, 2.5};
}  // namespace

ReverbNetwork::ReverbNetwork()
{
  for (int i = 0; i < kNumParams; ++i)
    mParams[i] = {kInitialValues[i], kInitialValues[i], kInitialValues[i], kInitialValues[i]};
  for (int n = 1; n <= 3; ++n)
  {
    mCos[n - 1] = static_cast<float>(std::cos(n * std::numbers::pi / 8.0));
    mSin[n - 1] = static_cast<float>(std::sin(n * std::numbers::pi / 8.0));
  }
}

void ReverbNetwork::SetTarget(EMistyParam param, double value)
{
  if (std::isfinite(value))
    Param(param).target = value;
}

void ReverbNetwork::AllocateLines()
{
  mLongestSamples = kLongestMs * mSampleRate / 1000.0;
  mModDepthSamples = kModDepthMs * mSampleRate / 1000.0;
  mS1.Allocate(mLongestSamples, 0.125);
  mS2.Allocate(mLongestSamples, 1.0);
  mS3.Allocate(mLongestSamples, 0.5);
  mS4.Allocate(mLongestSamples, 0.25);
  mFeedback.Allocate(1.6 * mLongestSamples + mModDepthSamples, 1.0);
  mS6.Allocate(mLongestSamples, 0.25);
}

void ReverbNetwork::Clear()
{
  TakeTargetsAtOnce();
  ClearBuffers();
}

void ReverbNetwork::ClearAllButRings()
{
  TakeTargetsAtOnce();
  ClearStates();
}

void ReverbNetwork::TakeTargetsAtOnce()
{
  for (RampedParam& p : mParams)
  {
    p.start = p.end;
    p.end = p.target;
    p.previousTarget = p.target;
  }
}

void ReverbNetwork::ClearBuffers()
{
  for (MultiTapStage* stage : {&mS1, &mS2, &mS3, &mS4, &mFeedback, &mS6})
    stage->ClearRing();
  ClearStates();
}

void ReverbNetwork::ClearStates()
{
  for (DampingBiquad& f : mHighPass)
    f.ClearState();
  for (DampingBiquad& f : mLowPass)
    f.ClearState();
  for (DampingBiquad& f : mLowShelf)
    f.ClearState();
  for (DampingBiquad& f : mHighShelf)
    f.ClearState();
  mModPhase = 0.0;
  mReinitialise = true;
}

void ReverbNetwork::UpdateFilters(double feedbackGain)
{
  const double lowCut = Param(EMistyParam::kLowCutHz).target;
  const double highCut = Param(EMistyParam::kHighCutHz).target;

  DesignDampingFilter(mHighPass[0], EDampingFilterType::kHighPass, lowCut, mSampleRate, 1.0);
  mHighPass[1].CopyCoefficients(mHighPass[0]);
  DesignDampingFilter(mLowPass[0], EDampingFilterType::kLowPass, highCut, mSampleRate, 1.0);
  mLowPass[1].CopyCoefficients(mLowPass[0]);

  // Each shelf takes a line's gain per pass down to the feedback gain raised to its decay factor, so lows and highs
  // die that many times faster than the middle.
  const double lowA = std::sqrt(std::max(0.001, std::pow(feedbackGain, Param(EMistyParam::kLowDecayFactor).target)));
  const double lowFrequency = lowCut + 100.0;
  const double lowQ = DampingShelfQ(lowFrequency, mSampleRate, 0.41421356237309515);
  DesignDampingFilter(mLowShelf[0], EDampingFilterType::kLowShelf, lowFrequency, mSampleRate, lowQ, lowA);

  const double highA = std::sqrt(std::max(0.001, std::pow(feedbackGain, Param(EMistyParam::kHighDecayFactor).target)));
  const double highFrequency = highCut * 0.5;
  const double s = std::sinh(0.5 * std::log(2.0) * 1.8999686269529916);
  const double highQ = DampingShelfQ(highFrequency, mSampleRate, std::sqrt(s * s + 1.0) - s);
  DesignDampingFilter(mHighShelf[0], EDampingFilterType::kHighShelf, highFrequency, mSampleRate, highQ, highA);

  for (int j = 1; j < MultiTapStage::kChannels; ++j)
  {
    mLowShelf[j].CopyCoefficients(mLowShelf[0]);
    mHighShelf[j].CopyCoefficients(mHighShelf[0]);
  }
}
