// The "Stormy" reverb character: the figure-eight loop in 16-bit memory with size-scaled, randomly wandering line
// lengths, a pitch-shifted shimmer return and a freeze.
#pragma once

#include "engine/dsp/CpuDispatch.h"
#include "engine/reverb/LoopMemory16.h"

#include <cstdint>

// The reverb's own 32-bit linear congruential generator, so instances on different threads share nothing.
class ReverbRandom
{
public:
  static constexpr uint32_t kSeed = 33;

  // A draw in [0, 1).
  double Next()
  {
    mState = mState * 1664525u + 1013904223u;
    return static_cast<double>(mState) * (1.0 / 4294967296.0);
  }

private:
  uint32_t mState = kSeed;
};

// Nine values that each glide with a raised-cosine shape between random points in -1..1, alternately rising and
// falling. They are held lane by lane so all nine step together in vector registers. A lane past the nine carries
// the shimmer's crossfade: the raised cosine of a position given with each step, which rides along in the same
// polynomial (it spans 0..1 and never moves by itself, so its output is that raised cosine exactly). The last two
// lanes stay at rest.
struct WanderBank
{
  static constexpr int kCount = 9;
  static constexpr int kLanes = 12;
  // The lane of each value, in the order the loop's reads take them four at a time.
  static constexpr int kLaneOf[kCount] = {0, 4, 1, 2, 3, 5, 6, 7, 8};
  static constexpr int kCrossfadeLane = 9;

  alignas(32) float phase[kLanes] = {};
  alignas(32) float rate[kLanes] = {};
  alignas(32) float from[kLanes] = {};
  alignas(32) float to[kLanes] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1.0f, 0, 0};
  bool rising[kLanes] = {};

  // Each value from rest at 0 towards a new random point, drawn in order.
  void Restart(ReverbRandom& random);
  // Every rate follows from the slew and the span of its glide; they are worked out again only when the slew
  // changes or a glide ends, which gives the same rates as working them out for every sample.
  // True when the rates changed.
  bool SetSlew(float slew)
  {
    if (mRatesValid && slew == mSlew)
      return false;
    UpdateRates(slew);
    return true;
  }
  // One step of all nine; out receives the kLanes lanes, the crossfade lane the raised cosine of crossfade (0..1).
  void Step(ReverbRandom& random, float crossfade, float* out);
  // The next step's phases and output, without taking it; false where a glide would end, which only Step handles.
  bool Peek(float crossfade, float* nextPhase, float* out) const;
  // Takes a step that Peek worked out.
  void TakePhases(const float* nextPhase);

private:
  void UpdateRates(float slew);
  void UpdateRate(int lane);

  float mSlew = 0.0f;
  bool mRatesValid = false;
};

class StormyReverb
{
public:
  // Allocates the loop memory and sets the initial state; not real-time safe.
  void Prepare();
  // Silence from the current settings: memory, filters, shimmer and wanders restart. Audio thread, no allocation.
  void Reset();
  // In place, left and right replaced by the wet signal. Audio thread.
  void Process(float* left, float* right, int count);

  void SetTargetSize(float v) { mTargetSize = v; }
  void SetDiffusion(float v) { mDiffusion = v; }
  void SetAmount(float v) { mAmount = v; }
  void SetInputGain(float v) { mInputGain = v; }
  void SetReverbTime(float v) { mReverbTime = v; }
  void SetLowPass(float v) { mLowPass = v; }
  void SetHighPass(float v) { mHighPass = v; }
  void SetModulation(float depthSamples, float speed)
  {
    mModDepth = depthSamples;
    const float speedSquared = speed * speed;
    mSlew = speedSquared * speedSquared * speedSquared / 200.0f;
  }
  void SetShimmer(float ratio, float amount)
  {
    mShimmerRatio = ratio;
    mShimmerAmount = amount;
    mShimmerStepWindow = 0.0f;
  }
  void SetFreeze(bool frozen) { mFreeze = frozen; }

  // Pitch ratio for a shift in semitones (-12..12), the fraction of a semitone truncated to 1/256.
  static float ShimmerRatio(float semitones);

private:
  struct BlockSettings;
  struct LoopState;
  struct SampleStart;
  struct LineReads;
  struct LineStores;

  // Process's body, in a wider instruction set where the processor has one. Its steps below are inlined into it.
  TESSALOOM_AVX2_CLONE void Render(float* left, float* right, int count);
  BlockSettings SettingsForBlock();
  template <bool kFrozen, bool kShimmer>
  void RenderSamples(const BlockSettings& s, LoopState& state, float* left, float* right, int count);
  void StartSample(const BlockSettings& s, LoopState& state, SampleStart& start);
  void ReadLines(float depth, float size, const SampleStart& start, LineReads& reads);
  template <bool kShimmer> float ReadDelay1(const LineReads& reads, float shimmer) const;
  template <bool kFrozen, bool kShimmer> void RunLoops(const BlockSettings& s, LoopState& state, const LineReads& reads,
                                                       float& left, float& right, LineStores& stores);
  void StoreLines(const LineStores& stores);

  LoopMemory16 mMemory;
  float mInputGain = 0.5f;
  float mReverbTime = 0.5f;
  float mAmount = 1.0f;
  float mDiffusion = 0.625f;
  float mLowPass = 1.0f;
  float mHighPass = 0.0f;
  float mTargetSize = 0.5f;
  float mSize = 0.5f;
  float mModDepth = 0.0f;
  // The wanders' slew for the modulation speed (its sixth power over 200).
  float mSlew = 0.0f;
  float mShimmerAmount = 0.0f;
  bool mFreeze = false;
  float mLp1 = 0.0f;
  float mLp2 = 0.0f;
  float mHp1 = 0.0f;
  float mHp2 = 0.0f;
  float mShimmerPhase = 0.0f;
  float mShimmerRatio = 1.0f;
  // The shimmer phase's step for the window it was worked out for (0: none yet). The window only moves while the
  // size glides, so the division mostly drops out of the path to the shimmer reads.
  float mShimmerStep = 0.0f;
  float mShimmerStepWindow = 0.0f;
  // The next sample's start worked out a sample ahead, so that its reads need not wait for the wanders: size,
  // shimmer phase and step, the wanders' phases and output. It stands only while the settings it was worked out with
  // hold (and no glide ended in it); otherwise the sample starts as usual.
  struct Ahead
  {
    alignas(32) float wander[WanderBank::kLanes] = {};
    alignas(32) float phase[WanderBank::kLanes] = {};
    float size = 0.0f;
    float shimmerPhase = 0.0f;
    float step = 0.0f;
    float stepWindow = 0.0f;
    float targetSize = 0.0f;
    float ratio = 0.0f;
    bool valid = false;
  } mAhead;
  WanderBank mWanders;
  ReverbRandom mRandom;
};
