// The 16-bit sample ring of the Cloudy and Stormy reverb loops, with its saturating store.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

// Stores trunc(v * 32768) limited to -32768..32767. Values beyond full scale saturate by their sign (a runaway
// positive sample must not flip to full-scale negative) and NaN stores as silence.
inline int16_t StoreSample16(float v)
{
  if (!(v == v))
    return 0;
  const float scaled = v * 32768.0f;
  if (scaled >= 32767.0f)
    return 32767;
  if (scaled <= -32768.0f)
    return -32768;
  return static_cast<int16_t>(static_cast<int32_t>(scaled));
}

inline float LoadSample16(int16_t s) { return static_cast<float>(s) * (1.0f / 32768.0f); }

// 32768 entries addressed relative to a write position that counts down, so an offset o reads o samples back.
class LoopMemory16
{
public:
  static constexpr int32_t kSize = 32768;
  static constexpr int32_t kMask = kSize - 1;

  void Allocate()
  {
    mRing.assign(kSize, 0);
    mPosition = 0;
  }
  void Clear()
  {
    std::fill(mRing.begin(), mRing.end(), int16_t{0});
    mPosition = 0;
  }
  bool IsAllocated() const { return !mRing.empty(); }

  void Step() { mPosition = (mPosition + kMask) & kMask; }
  int32_t Position() const { return mPosition; }

  float Read(int32_t offset) const { return LoadSample16(mRing[(mPosition + offset) & kMask]); }
  void Write(int32_t offset, float v) { mRing[(mPosition + offset) & kMask] = StoreSample16(v); }

private:
  std::vector<int16_t> mRing;
  int32_t mPosition = 0;
};
