// The Misty reverb's eight-channel delay stage.
#include "engine/reverb/MultiTapStage.h"

#include "engine/dsp/SaturatingCast.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace
{
// A uniform integer in 0..bound-1 by multiply-and-shift with rejection, so the draw sequence is fixed by the seed
// (std::uniform_int_distribution is not the same on every standard library).
uint32_t UniformBelow(std::mt19937& generator, uint32_t bound)
{
  const uint32_t threshold = (0u - bound) % bound;
  uint64_t m = static_cast<uint64_t>(generator()) * bound;
  while (static_cast<uint32_t>(m) < threshold)
    m = static_cast<uint64_t>(generator()) * bound;
  return static_cast<uint32_t>(m >> 32);
}
}  // namespace

void MultiTapStage::Allocate(double maxDelay, double scale)
{
  mScale = scale;
  const int32_t longest = SaturatingToInt32(std::ceil(maxDelay * scale));
  mStride = static_cast<uint32_t>(std::max(longest, 0)) + 1u;
  uint32_t length = 1;
  while (length < mChannels * mStride)
    length <<= 1;
  mMask = length - 1;
  mWrite = 0;
  mRing.assign(length, 0.0f);
  std::fill(std::begin(mTaps), std::end(mTaps), 0);
  std::fill(std::begin(mPreviousTaps), std::end(mPreviousTaps), 0);
}

void MultiTapStage::ClearRing() { std::fill(mRing.begin(), mRing.end(), 0.0f); }

void MultiTapStage::GenerateStageTaps(uint32_t seed, double size, bool normalise)
{
  std::copy(std::begin(mTaps), std::end(mTaps), std::begin(mPreviousTaps));
  std::mt19937 generator(seed);
  const double span = size * mScale;
  for (uint32_t i = 0; i < kChannels; ++i)
  {
    const float u = static_cast<float>(generator() >> 8) * (1.0f / 16777216.0f);
    const float position = u + static_cast<float>(i);
    const int32_t delay = SaturatingToInt32(std::floor(span * static_cast<double>(position) / 8.0));
    const uint32_t j = UniformBelow(generator, i + 1);
    mTaps[i] = mTaps[j];
    mTaps[j] = -delay;
  }
  if (normalise)
  {
    const int32_t shortest = *std::max_element(std::begin(mTaps), std::end(mTaps));
    for (int32_t& tap : mTaps)
      tap -= shortest;
  }
}

void MultiTapStage::SetDelays(const int32_t (&delays)[kChannels])
{
  std::copy(std::begin(mTaps), std::end(mTaps), std::begin(mPreviousTaps));
  for (int j = 0; j < kChannels; ++j)
    mTaps[j] = -delays[j];
}
