// The end of the audio block: master filter, compressor, then per sample dry/wet against the input, delay, reverb,
// the silence tail, output gain, and the output meters.
#pragma once

#include "engine/dsp/GradualClear.h"
#include "engine/dsp/LevelSmoother.h"

#include <array>
#include <atomic>
#include <cstdint>

class Compressor;
class FilterStage;
class ReverbSection;
class StereoDelay;

// Threads: the setters run on any thread and only record the target; Prepare runs during sample-rate preparation,
// after the four stages it drives were prepared; Process on the audio thread. The meters may be read anywhere.
class OutputChain
{
public:
  // The stages are owned by the caller and must outlive the chain.
  OutputChain(FilterStage& masterFilter, Compressor& compressor, StereoDelay& delay, ReverbSection& reverb);

  // Smoothers (20 ms) start at their targets; the silence count and the meters start over.
  void Prepare(float sampleRate);

  // Targets: Dry/Wet, Delay Mix and Reverb Mix 0..1, output gain in dB. Non-finite values are ignored.
  void SetDryWet(double v) { Store(mDryWetTarget, v, 0.0, 1.0); }
  void SetDelayMix(double v) { Store(mDelayMixTarget, v, 0.0, 1.0); }
  void SetReverbMix(double v) { Store(mReverbMixTarget, v, 0.0, 1.0); }
  void SetOutputGainDb(double db);

  // Audio thread. engine* hold the layers' and the sub oscillator's render and are filtered and compressed in place;
  // input* are the block's host input (the dry signal); out* receive the result. frames <= kMaxBlockFrames.
  void Process(float* engineLeft, float* engineRight, const float* inputLeft, const float* inputRight, double* outLeft,
               double* outRight, int frames);

  // RMS of the last block that had frames, per channel, in dB (-60 before the first).
  float OutputLevelDb(int channel) const { return mOutputLevelDb[size_t(channel & 1)].load(std::memory_order_relaxed); }
  // Consecutive samples whose dry/wet mix stayed at or below 1e-6; it stops counting at its ceiling.
  int32_t SilentSamples() const { return mSilentSamples; }
  int32_t TailSamples() const { return mTail; }
  int32_t FadeSamples() const { return mFade; }
  // Whether the delay and the reverb are still computed.
  bool TailRunning() const { return int64_t(mSilentSamples) <= int64_t(mTail) + int64_t(mFade); }

private:
  struct Stretch;

  static void Store(std::atomic<double>& field, double v, double lo, double hi);
  // The passes over a stretch of the block, in order.
  int32_t MixDryWet(Stretch& s, const float* engineLeft, const float* engineRight, const float* inputLeft,
                    const float* inputRight, int32_t silent);
  void MixDelay(Stretch& s, int64_t tailAndFade);
  void MixReverbAndGain(const Stretch& s, double* outLeft, double* outRight, int64_t tail, int64_t tailAndFade,
                        float& sumLeft, float& sumRight);

  FilterStage& mMasterFilter;
  Compressor& mCompressor;
  StereoDelay& mDelay;
  ReverbSection& mReverb;

  std::atomic<double> mDryWetTarget{1.0};
  std::atomic<double> mDelayMixTarget{0.0};
  std::atomic<double> mReverbMixTarget{0.0};
  std::atomic<double> mOutputGainTarget{1.0};

  LevelSmoother mDryWet;
  LevelSmoother mDelayMix;
  LevelSmoother mReverbMix;
  LevelSmoother mOutputGain;
  int32_t mSilentSamples = 0;
  // Once the tail has ended, the delay's and the reverb's stale lines are zeroed over the blocks that follow, so
  // new input starts a fresh tail rather than bringing the old echoes back.
  GradualClear mDelayClear;
  GradualClear mReverbClear;
  int32_t mTail = 480000;
  int32_t mFade = 96000;
  std::array<std::atomic<float>, 2> mOutputLevelDb{-60.0f, -60.0f};
};
