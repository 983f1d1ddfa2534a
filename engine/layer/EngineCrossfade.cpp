// The grain/stretch crossfade of a layer.
#include "engine/layer/EngineCrossfade.h"

#include "engine/dsp/SafeSampleRate.h"

#include <algorithm>
#include <cmath>

void EngineCrossfade::Prepare(float sampleRate)
{
  mRampSamples = SafeSampleRate(sampleRate) * 0.01f;
  mMix = 0.0f;
  mTarget = 0.0f;
  mRemaining = 0.0f;
}

void EngineCrossfade::SnapToGrain()
{
  mMix = 0.0f;
  mTarget = 0.0f;
}

EngineCrossfade::Block EngineCrossfade::Plan(float target, size_t frames)
{
  // A change of target in mid-ramp restarts the full ramp length from the current mix, so the
  // level does not jump.
  if (target != mTarget)
  {
    mTarget = target;
    mRemaining = mRampSamples;
  }
  Block block;
  block.start = mMix;
  const float remainingBefore = mRemaining;
  if (mRemaining > 0.0f)
  {
    const float m = std::min(float(frames), mRemaining);
    // Dividing by the samples still left keeps the slope constant across blocks: a 480-sample ramp
    // from 0 to 1 in blocks of 256 ends the first at 0.533 and finishes 224 samples into the
    // second.
    block.end = block.start + (target - block.start) * m / mRemaining;
    mRemaining -= m;
    if (mRemaining <= 0.0f)
      block.end = target;
    block.rampFrames = std::min(size_t(std::ceil(remainingBefore)), frames);
  }
  else
  {
    block.end = target;
  }
  mMix = block.end;
  return block;
}

void EngineCrossfade::Mix(const Block& block, float* outLeft, float* outRight, const float* stretchLeft,
                          const float* stretchRight, size_t frames)
{
  const size_t k = std::min(block.rampFrames, frames);
  const float span = block.end - block.start;
  for (size_t i = 0; i < frames; ++i)
  {
    // Counting from i + 1 makes the last ramp sample land on end, and with k at 0 the division is
    // never reached.
    const float w = i < k ? block.start + float(i + 1) / float(k) * span : block.end;
    outLeft[i] = w * stretchLeft[i] + (1.0f - w) * outLeft[i];
    outRight[i] = w * stretchRight[i] + (1.0f - w) * outRight[i];
  }
}
