// A power-of-two float ring through which one layer hears the other (follow taps and the duck envelope).
#pragma once

#include <cstdint>
#include <vector>

class RingBuffer
{
public:
  // Sample-rate preparation, before audio runs: two seconds of signal at the rate (at least 1), all zeros.
  void Reset(float sampleRate);

  // Audio thread.
  void Write(float sample)
  {
    mData[mCounter & mMask] = sample;
    ++mCounter;
  }

  // Audio thread: the signal delay samples before the newest one (delay 0 is the newest), linear between frames.
  // The caller keeps delay within Length() - 2 and below Counter().
  float ReadLinear(uint64_t counter, float delay) const;

  uint64_t Counter() const { return mCounter; }
  uint64_t Length() const { return mData.size(); }
  bool Empty() const { return mData.empty(); }
  int32_t SampleRate() const { return mSampleRate; }

private:
  std::vector<float> mData;
  uint64_t mMask = 0;
  int32_t mSampleRate = 0;
  uint64_t mCounter = 0;
};
