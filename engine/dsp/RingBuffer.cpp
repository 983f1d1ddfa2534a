// The ring through which the layers hear each other.
#include "engine/dsp/RingBuffer.h"

#include "engine/dsp/SafeSampleRate.h"

#include <algorithm>

void RingBuffer::Reset(float sampleRate)
{
  const int32_t rate = std::max(int32_t(SafeSampleRate(sampleRate)), int32_t(1));
  uint64_t length = 1;
  // Two seconds rounded up to a power of two, so that a mask can wrap indices: 48000 Hz gives
  // 131072.
  while (length < uint64_t(2 * rate))
    length <<= 1;
  mData.assign(length, 0.0f);
  mMask = length - 1;
  mSampleRate = rate;
  mCounter = 0;
}

float RingBuffer::ReadLinear(uint64_t counter, float delay) const
{
  const uint64_t k = uint64_t(delay);
  const float f = delay - float(k);
  // A delay of 2.25 mixes 0.75 of slot counter - 3 with 0.25 of counter - 4; the mask also wraps
  // differences below zero.
  return (1.0f - f) * mData[(counter - k - 1) & mMask] + f * mData[(counter - k - 2) & mMask];
}
