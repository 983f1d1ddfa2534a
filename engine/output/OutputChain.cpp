// The output chain.
#include "engine/output/OutputChain.h"

#include "engine/delay/StereoDelay.h"
#include "engine/dsp/SafeSampleRate.h"
#include "engine/dsp/SaturatingCast.h"
#include "engine/filter/FilterStage.h"
#include "engine/output/Compressor.h"
#include "engine/reverb/ReverbSection.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace
{
constexpr float kSilence = 1e-6f;
// How much of the stale lines is zeroed per sample of a block without tail: at any rate the lines are silent about
// a fifth of a second after the tail ends, at a small, even cost per block.
constexpr size_t kClearBytesPerFrame = 512;

// A step of the clear of a stage that stands still; an unlimited budget finishes it.
template <typename Stage> void StepClear(GradualClear& clear, Stage& stage, size_t budget)
{
  if (clear.Pending() && clear.Step(budget, [&](auto hand) { stage.ForEachLine(hand); }))
    stage.ClearAllButLines();
}
}  // namespace

OutputChain::OutputChain(FilterStage& masterFilter, Compressor& compressor, StereoDelay& delay, ReverbSection& reverb)
  : mMasterFilter(masterFilter), mCompressor(compressor), mDelay(delay), mReverb(reverb)
{
}

void OutputChain::Store(std::atomic<double>& field, double v, double lo, double hi)
{
  if (std::isfinite(v))
    field.store(std::clamp(v, lo, hi), std::memory_order_relaxed);
}

void OutputChain::SetOutputGainDb(double db)
{
  if (std::isfinite(db))
    mOutputGainTarget.store(std::exp(db * 0.1151292546497), std::memory_order_relaxed);
}

void OutputChain::Prepare(float sampleRate)
{
  const float fs = SafeSampleRate(sampleRate);
  const struct
  {
    LevelSmoother& smoother;
    const std::atomic<double>& target;
  } smoothers[] = {{mDryWet, mDryWetTarget},
                   {mDelayMix, mDelayMixTarget},
                   {mReverbMix, mReverbMixTarget},
                   {mOutputGain, mOutputGainTarget}};
  for (const auto& s : smoothers)
  {
    s.smoother.Prepare(fs, 0.02);
    s.smoother.target = s.smoother.current = s.target.load(std::memory_order_relaxed);
  }
  mTail = TruncToInt32(double(fs) * 10.0, 0);
  mFade = TruncToInt32(double(fs) * 2.0, 0);
  mSilentSamples = 0;
  // The stages were prepared silent.
  mDelayClear.Drop();
  mReverbClear.Drop();
  for (auto& level : mOutputLevelDb)
    level.store(-60.0f, std::memory_order_relaxed);
}

// A stretch of the block, at most kFrames samples: each pass below runs over all of it before the next starts.
struct OutputChain::Stretch
{
  static constexpr int kFrames = 256;
  int start;
  int n;
  float mixedLeft[kFrames], mixedRight[kFrames];
  float reverbLeft[kFrames], reverbRight[kFrames];
  // The silence count as of each sample.
  int32_t silentAt[kFrames];
  double delayedLeft[kFrames], delayedRight[kFrames];
};

namespace
{
// Calls run(first, count) for each stretch of samples the effects run for. The tail ends at the sample whose count
// first passes tailAndFade: the stage's clear starts there, and whatever of it is left is done before the stage
// runs again.
template <typename Stage, typename Run>
void ForEachActiveRun(const int32_t* silentAt, int n, int64_t tailAndFade, Stage& stage, GradualClear& clear, Run run)
{
  for (int j = 0; j < n;)
  {
    int end = j;
    while (end < n && silentAt[end] <= tailAndFade)
      ++end;
    if (end > j)
    {
      StepClear(clear, stage, SIZE_MAX);
      run(j, end - j);
    }
    if (end < n && silentAt[end] == tailAndFade + 1)
      clear.Begin();
    j = end + 1;
  }
}
}  // namespace

// The engine against the dry input by the dry/wet mix, and the silence count of the mix; returns the count.
int32_t OutputChain::MixDryWet(Stretch& s, const float* engineLeft, const float* engineRight, const float* inputLeft,
                               const float* inputRight, int32_t silent)
{
  for (int j = 0; j < s.n; ++j)
  {
    const int i = s.start + j;
    const double w = mDryWet.Step();
    const float l = float(double(inputLeft[i]) * (1.0 - w) + double(engineLeft[i]) * w);
    const float r = float(double(inputRight[i]) * (1.0 - w) + double(engineRight[i]) * w);
    // Counting stops at the ceiling, so hours of silence never wrap back into a running tail.
    if (std::fabs(l) > kSilence || std::fabs(r) > kSilence)
      silent = 0;
    else if (silent < INT32_MAX)
      ++silent;
    s.mixedLeft[j] = l;
    s.mixedRight[j] = r;
    s.silentAt[j] = silent;
  }
  return silent;
}

// The delay over the samples of its tail, mixed in; the result is also the reverb's input.
void OutputChain::MixDelay(Stretch& s, int64_t tailAndFade)
{
  ForEachActiveRun(
    s.silentAt, s.n, tailAndFade, mDelay, mDelayClear,
    [&](int j, int count)
    { mDelay.ProcessBlock(s.mixedLeft + j, s.mixedRight + j, s.delayedLeft + j, s.delayedRight + j, count); });
  for (int j = 0; j < s.n; ++j)
    if (s.silentAt[j] <= tailAndFade)
    {
      const double m = mDelayMix.Step();
      s.mixedLeft[j] = float(double(s.mixedLeft[j]) * (1.0 - m) + s.delayedLeft[j] * m);
      s.mixedRight[j] = float(double(s.mixedRight[j]) * (1.0 - m) + s.delayedRight[j] * m);
      s.reverbLeft[j] = s.mixedLeft[j];
      s.reverbRight[j] = s.mixedRight[j];
    }
  ForEachActiveRun(s.silentAt, s.n, tailAndFade, mReverb, mReverbClear,
                   [&](int j, int count) { mReverb.ProcessBlock(s.reverbLeft + j, s.reverbRight + j, count); });
}

// The reverb mixed in and the fade at the end of the tail, then the output gain; adds the squares of the output to
// the sums for the meters.
void OutputChain::MixReverbAndGain(const Stretch& s, double* outLeft, double* outRight, int64_t tail,
                                   int64_t tailAndFade, float& sumLeft, float& sumRight)
{
  float squaresLeft = sumLeft;
  float squaresRight = sumRight;
  for (int j = 0; j < s.n; ++j)
  {
    const int i = s.start + j;
    float l = s.mixedLeft[j];
    float r = s.mixedRight[j];
    if (s.silentAt[j] <= tailAndFade)
    {
      const double rm = mReverbMix.Step();
      l = float(double(l) * (1.0 - rm) + double(s.reverbLeft[j]) * rm);
      r = float(double(r) * (1.0 - rm) + double(s.reverbRight[j]) * rm);

      if (s.silentAt[j] > tail)
      {
        const float f = 1.0f - float(s.silentAt[j] - tail) / float(mFade);
        l *= f;
        r *= f;
      }
    }

    const double g = mOutputGain.Step();
    outLeft[i] = double(l) * g;
    outRight[i] = double(r) * g;
    const float sl = float(outLeft[i]);
    const float sr = float(outRight[i]);
    squaresLeft += sl * sl;
    squaresRight += sr * sr;
  }
  sumLeft = squaresLeft;
  sumRight = squaresRight;
}

void OutputChain::Process(float* engineLeft, float* engineRight, const float* inputLeft, const float* inputRight,
                          double* outLeft, double* outRight, int frames)
{
  if (frames <= 0)
    return;

  mMasterFilter.BeginBlock();
  mMasterFilter.ProcessBlock(engineLeft, engineRight, frames);
  mCompressor.Process(engineLeft, engineRight, frames);

  mDryWet.target = mDryWetTarget.load(std::memory_order_relaxed);
  mDelayMix.target = mDelayMixTarget.load(std::memory_order_relaxed);
  mReverbMix.target = mReverbMixTarget.load(std::memory_order_relaxed);
  mOutputGain.target = mOutputGainTarget.load(std::memory_order_relaxed);
  const int64_t tail = mTail;
  const int64_t tailAndFade = int64_t(mTail) + int64_t(mFade);
  int32_t silent = mSilentSamples;
  float sumLeft = 0.0f;
  float sumRight = 0.0f;

  // Neither the delay's nor the reverb's input depends on a stage after it, so each stretch of samples they run for
  // goes to each as one call, between passes for the mixes before and after them.
  Stretch s;
  for (s.start = 0; s.start < frames; s.start += Stretch::kFrames)
  {
    s.n = std::min(Stretch::kFrames, frames - s.start);
    silent = MixDryWet(s, engineLeft, engineRight, inputLeft, inputRight, silent);
    MixDelay(s, tailAndFade);
    MixReverbAndGain(s, outLeft, outRight, tail, tailAndFade, sumLeft, sumRight);
  }
  mSilentSamples = silent;
  const size_t budget = size_t(frames) * kClearBytesPerFrame;
  StepClear(mDelayClear, mDelay, budget);
  StepClear(mReverbClear, mReverb, budget);

  const float n = float(frames);
  mOutputLevelDb[0].store(20.0f * std::log10(std::sqrt(sumLeft / n) + 1e-12f), std::memory_order_relaxed);
  mOutputLevelDb[1].store(20.0f * std::log10(std::sqrt(sumRight / n) + 1e-12f), std::memory_order_relaxed);
}
