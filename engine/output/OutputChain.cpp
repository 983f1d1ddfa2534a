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
template <typename Stage>
void StepClear(GradualClear& clear, Stage& stage, size_t budget)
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
  constexpr int kStretch = 256;
  float mixedLeft[kStretch], mixedRight[kStretch];
  float reverbLeft[kStretch], reverbRight[kStretch];
  int32_t silentAt[kStretch];
  double delayedLeft[kStretch], delayedRight[kStretch];
  for (int start = 0; start < frames; start += kStretch)
  {
    const int n = std::min(kStretch, frames - start);
    for (int j = 0; j < n; ++j)
    {
      const int i = start + j;
      const double w = mDryWet.Step();
      const float l = float(double(inputLeft[i]) * (1.0 - w) + double(engineLeft[i]) * w);
      const float r = float(double(inputRight[i]) * (1.0 - w) + double(engineRight[i]) * w);
      // Counting stops at the ceiling, so hours of silence never wrap back into a running tail.
      if (std::fabs(l) > kSilence || std::fabs(r) > kSilence)
        silent = 0;
      else if (silent < INT32_MAX)
        ++silent;
      mixedLeft[j] = l;
      mixedRight[j] = r;
      silentAt[j] = silent;
    }

    // Calls run(first, count) for each stretch of samples the effects run for. The tail ends at the sample whose
    // count first passes tailAndFade: the stage's clear starts there, and whatever of it is left is done before
    // the stage runs again.
    const auto forEachActiveStretch = [&](auto& stage, GradualClear& clear, auto run)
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
    };

    forEachActiveStretch(
      mDelay, mDelayClear, [&](int j, int count)
      { mDelay.ProcessBlock(mixedLeft + j, mixedRight + j, delayedLeft + j, delayedRight + j, count); });

    for (int j = 0; j < n; ++j)
      if (silentAt[j] <= tailAndFade)
      {
        const double m = mDelayMix.Step();
        mixedLeft[j] = float(double(mixedLeft[j]) * (1.0 - m) + delayedLeft[j] * m);
        mixedRight[j] = float(double(mixedRight[j]) * (1.0 - m) + delayedRight[j] * m);
        reverbLeft[j] = mixedLeft[j];
        reverbRight[j] = mixedRight[j];
      }

    forEachActiveStretch(mReverb, mReverbClear,
                         [&](int j, int count) { mReverb.ProcessBlock(reverbLeft + j, reverbRight + j, count); });

    for (int j = 0; j < n; ++j)
    {
      const int i = start + j;
      float l = mixedLeft[j];
      float r = mixedRight[j];
      if (silentAt[j] <= tailAndFade)
      {
        const double rm = mReverbMix.Step();
        l = float(double(l) * (1.0 - rm) + double(reverbLeft[j]) * rm);
        r = float(double(r) * (1.0 - rm) + double(reverbRight[j]) * rm);

        if (silentAt[j] > tail)
        {
          const float f = 1.0f - float(silentAt[j] - tail) / float(mFade);
          l *= f;
          r *= f;
        }
      }

      const double g = mOutputGain.Step();
      outLeft[i] = double(l) * g;
      outRight[i] = double(r) * g;
      const float sl = float(outLeft[i]);
      const float sr = float(outRight[i]);
      sumLeft += sl * sl;
      sumRight += sr * sr;
    }
  }
  mSilentSamples = silent;
  const size_t budget = size_t(frames) * kClearBytesPerFrame;
  StepClear(mDelayClear, mDelay, budget);
  StepClear(mReverbClear, mReverb, budget);

  const float n = float(frames);
  mOutputLevelDb[0].store(20.0f * std::log10(std::sqrt(sumLeft / n) + 1e-12f), std::memory_order_relaxed);
  mOutputLevelDb[1].store(20.0f * std::log10(std::sqrt(sumRight / n) + 1e-12f), std::memory_order_relaxed);
}
