// The plug-in's stereo reverb: three cores of different character ("Misty", "Cloudy", "Stormy"), one running at a
// time, followed by a non-finite guard and a one-pole tone filter. It returns the wet signal.
#pragma once

#include "engine/reverb/CloudyReverb.h"
#include "engine/reverb/MistyReverb.h"
#include "engine/reverb/StormyReverb.h"

#include <atomic>
#include <cstdint>

class ReverbSection
{
public:
  enum EMode : int32_t
  {
    kMisty = 0,
    kCloudy = 1,
    kStormy = 2,
  };

  static constexpr float kDefaultSampleRate = 48000.0f;
  // Rates outside this range (and 0, negative or non-finite ones) are not audio rates; the section clamps them, or
  // falls back to the default, so its memory stays bounded and every coefficient finite.
  static constexpr float kMinSampleRate = 8000.0f;
  static constexpr float kMaxSampleRate = 384000.0f;
  static constexpr int kParameterInterval = 128;

  // Sizes every core for the rate and maps the parameters; not real-time safe (sample-rate preparation).
  void Prepare(float sampleRate);
  // One stereo sample in, the section's output (wet signal, blended by the wet mix) in place. Audio thread.
  void Process(float& left, float& right);
  // The same for count samples in place, sample for sample what as many Process calls give, as long as the settings
  // and the mode are written between calls. A mode written during the call applies at the next 128-sample boundary.
  // After a core fault the core restarts at the same sample, but its random wanders and LFOs may have run on
  // further than with a call per sample, so the samples after it may differ.
  void ProcessBlock(float* left, float* right, int count);

  // Audio thread, while the section is not run: hands f the running core's large buffers as (void* data,
  // size_t bytes), so they can be zeroed a part at a time; ClearAllButLines then silences the rest of the section.
  // The small loop memories of "Cloudy" and "Stormy" are cleared there whole.
  template <typename F> void ForEachLine(F f)
  {
    if (mCurrentMode == kMisty)
      mMisty.ForEachRing(f);
  }
  void ClearAllButLines();
  // Parameter writes in plain parameter units; any thread. Non-finite values are ignored. They reach the core at
  // the next 128-sample boundary; the mode at the next sample.
  void SetSize(double v);
  void SetDamping(double v);
  void SetWidth(double v);
  void SetModulation(double v);
  void SetTone(double percent);
  void SetFreeze(double v);
  void SetShimmer(double v);
  void SetMode(double v);
  // Set once after Prepare by the sample-rate preparation (1.0: the section returns the wet signal alone).
  void SetWetMix(float v) { mWetMix = v; }

  float SampleRate() const { return mSampleRate; }
  int32_t CurrentMode() const { return mCurrentMode; }
  float ShimmerPitch() const { return mShimmerPitch.load(std::memory_order_relaxed); }

  // Shimmer shift in semitones for the parameter value 0..1: a dead zone around the middle, an octave at each end.
  static float ShimmerPitchFromParam(double v);

private:
  void UpdateParameters();
  void ClearCore(int32_t mode);
  void ResetAfterFault();
  void SetField(std::atomic<float>& field, float value);
  // One sample's controls: a newly requested mode at once, the parameters at each 128-sample boundary.
  void StepControls();
  void RunCore(float* left, float* right, int count);
  // The tone filter, the fault check and the wet mix of one sample's core output into left and right (the section's
  // input); true when the core faulted and was reset.
  bool FinishSample(float& left, float& right, float wetLeft, float wetRight);

  float mSampleRate = kDefaultSampleRate;
  bool mPrepared = false;
  std::atomic<bool> mDirty{true};
  int32_t mSampleCounter = 0;
  std::atomic<float> mSize{0.5f};
  std::atomic<float> mDamping{0.5f};
  std::atomic<float> mWidth{1.0f};
  float mWetMix = 0.0f;
  std::atomic<float> mTone{0.0f};
  std::atomic<float> mModulation{0.35f};
  std::atomic<float> mShimmerPitch{0.0f};
  std::atomic<bool> mFreeze{false};
  float mToneCoefficient = 0.0f;
  float mToneSign = 0.0f;
  int32_t mCurrentMode = kStormy;
  std::atomic<int32_t> mRequestedMode{kStormy};
  StormyReverb mStormy;
  CloudyReverb mCloudy;
  MistyReverb mMisty;
  float mToneState[2] = {0.0f, 0.0f};
};
