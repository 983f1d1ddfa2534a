// The 16-bit sample ring of the Cloudy and Stormy reverb loops, with its saturating store.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>
#include <vector>

// Stores trunc(v * 32768) limited to -32768..32767. Values beyond full scale saturate by their sign (a runaway
// positive sample must not flip to full-scale negative) and NaN stores as silence.
inline int16_t StoreSample16(float v)
{
  // Branch-free: the clamps let NaN through (each keeps the scaled value when a comparison fails), the conversion
  // turns NaN into 0x80000000 and the narrowing keeps its low half, 0. Every other value is in range before the
  // conversion, so it truncates exactly.
  const float scaled = v * 32768.0f;
  const float below = scaled > 32767.0f ? 32767.0f : scaled;
  const float inside = below < -32768.0f ? -32768.0f : below;
  return static_cast<int16_t>(_mm_cvttss_si32(_mm_set_ss(inside)));
}

// StoreSample16 of four values at once, each result in the low half of its 32-bit lane. minps and maxps keep their
// second operand when either is NaN, as the scalar clamps do, and the conversion and its low half round alike.
inline __m128i StoreSamples16(__m128 v)
{
  const __m128 scaled = _mm_mul_ps(v, _mm_set1_ps(32768.0f));
  const __m128 below = _mm_min_ps(_mm_set1_ps(32767.0f), scaled);
  return _mm_cvttps_epi32(_mm_max_ps(_mm_set1_ps(-32768.0f), below));
}

inline float LoadSample16(int16_t s) { return static_cast<float>(s) * (1.0f / 32768.0f); }

// 32768 entries addressed relative to a write position that counts down, so an offset o reads o samples back.
// The first entries are mirrored past the end, so the four neighbours an interpolated read needs are always
// contiguous and load as one 64-bit word.
class LoopMemory16
{
public:
  static constexpr int32_t kSize = 32768;
  static constexpr int32_t kMask = kSize - 1;
  static constexpr int32_t kMirrored = 3;

  void Allocate()
  {
    mRing.assign(kSize + kMirrored + 1, 0);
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
  void Write(int32_t offset, float v)
  {
    const int32_t at = (mPosition + offset) & kMask;
    const int16_t s = StoreSample16(v);
    mRing[at] = s;
    if (at < kMirrored)
      mRing[at + kSize] = s;
  }
  // A stored sample (see StoreSample16) without its mirrored copy: several writes in a row then call Mirror once,
  // before anything reads across the ring end.
  void WriteUnmirrored(int32_t offset, int16_t s) { mRing[(mPosition + offset) & kMask] = s; }
  void Mirror() { std::memcpy(&mRing[kSize], &mRing[0], kMirrored * sizeof(int16_t)); }
  // The entries at offsets o .. o + 3, in that order, packed into one word (lowest entry in the low bits).
  uint64_t ReadFour(int32_t offset) const { return ReadFourAt(static_cast<uint32_t>((mPosition + offset) & kMask)); }
  // The same from a ring index (0..kSize-1) worked out by the caller.
  uint64_t ReadFourAt(uint32_t index) const
  {
    uint64_t four;
    std::memcpy(&four, &mRing[index], sizeof four);
    return four;
  }

private:
  std::vector<int16_t> mRing;
  int32_t mPosition = 0;
};
