// The diffusion and feedback network behind the Misty reverb: its ramped parameters, its six eight-channel delay
// stages and its damping filters.
#pragma once

#include "engine/reverb/DampingFilter.h"
#include "engine/reverb/MultiTapStage.h"

enum class EMistyParam
{
  kDryGain = 0,
  kWetGain,
  kSizeMs,
  kDecaySeconds,
  kEarlyMix,
  kModRate,
  kLowCutHz,
  kHighCutHz,
  kLowDecayFactor,
  kHighDecayFactor,
  kCount
};

// A parameter that glides from start to end while a ramp runs; a new target waits for the next ramp.
struct RampedParam
{
  double target = 0.0;
  double previousTarget = 0.0;
  double start = 0.0;
  double end = 0.0;

  double At(double position) const { return start + (end - start) * position; }
};

class ReverbNetwork
{
public:
  static constexpr int kNumParams = static_cast<int>(EMistyParam::kCount);
  static constexpr double kLongestMs = 200.0;
  static constexpr double kModDepthMs = 2.0;

  ReverbNetwork();

  // Audio thread. Non-finite values are ignored so the network never takes one up.
  void SetTarget(EMistyParam param, double value);
  double Target(EMistyParam param) const { return mParams[static_cast<int>(param)].target; }

protected:
  // Sizes every stage for the longest size at the sample rate; not real-time safe.
  void AllocateLines();
  // Targets take effect at once without a ramp, and the taps are regenerated at the next block.
  void Clear();
  void ClearBuffers();
  // Clear but the stage rings, which ForEachRing hands out as (void* data, size_t bytes).
  void ClearAllButRings();
  template <typename F> void ForEachRing(F f)
  {
    for (MultiTapStage* stage : {&mS1, &mS2, &mS3, &mS4, &mFeedback, &mS6})
      f(stage->RingStorage(), stage->RingBytes());
  }
  void UpdateFilters(double feedbackGain);

  // Clear's parts: every target in effect at once without a ramp; the filter states, modulation phase and taps.
  void TakeTargetsAtOnce();
  void ClearStates();

  RampedParam& Param(EMistyParam param) { return mParams[static_cast<int>(param)]; }
  const RampedParam& Param(EMistyParam param) const { return mParams[static_cast<int>(param)]; }

  RampedParam mParams[kNumParams];
  double mSampleRate = 48000.0;
  double mLongestSamples = 0.0;
  double mModPhase = 0.0;
  double mModDepthSamples = 0.0;
  DampingBiquad mHighPass[2];
  DampingBiquad mLowPass[2];
  DampingBiquad mLowShelf[MultiTapStage::kChannels];
  DampingBiquad mHighShelf[MultiTapStage::kChannels];
  float mCos[3];
  float mSin[3];
  MultiTapStage mS1;
  MultiTapStage mS2;
  MultiTapStage mS3;
  MultiTapStage mS4;
  MultiTapStage mFeedback;
  MultiTapStage mS6;
  bool mReinitialise = true;
};
