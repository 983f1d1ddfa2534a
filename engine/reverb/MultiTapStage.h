// One eight-channel multi-tap delay stage of the Misty reverb: the eight channels share one power-of-two ring and
// one write index, and each channel is read at its own tap. The ring holds frames of eight channels side by side, so
// a write is one contiguous store; a channel keeps at least `stride` frames of history, as in a ring of eight
// separate regions of that length.
#pragma once

#include "engine/dsp/SaturatingCast.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// Barycentric weights of eight-point Lagrange interpolation on the nodes 0..7: 1 / prod over l != j of (j - l).
constexpr std::array<float, 8> MakeLagrangeWeights()
{
  std::array<float, 8> w{};
  for (int j = 0; j < 8; ++j)
  {
    double p = 1.0;
    for (int l = 0; l < 8; ++l)
      if (l != j)
        p *= static_cast<double>(j - l);
    w[j] = static_cast<float>(1.0 / p);
  }
  return w;
}
inline constexpr std::array<float, 8> kLagrangeWeights = MakeLagrangeWeights();

// The eight-point Lagrange read of one channel of a ring of eight-channel frames: origin is the slot of that channel's
// delay 0. The polynomial through the samples at delays floor(D)..floor(D)+7, evaluated at floor(D) + 3 + frac(D).
inline float ReadLagrange8At(const float* ring, uint32_t mask, uint32_t origin, float delay)
{
  // Delays in use are never negative, where truncation is the floor and much cheaper than floorf without SSE4.1.
  const bool plain = delay >= 0.0f && delay < 2147483648.0f;
  const float whole = plain ? static_cast<float>(static_cast<int32_t>(delay)) : std::floor(delay);
  const int32_t d = plain ? static_cast<int32_t>(delay) : SaturatingToInt32(static_cast<double>(whole));
  const float x = delay - whole + 3.0f;
  float prefix[8];
  float suffix[8];
  prefix[0] = 1.0f;
#pragma GCC unroll 8
  for (int l = 1; l < 8; ++l)
    prefix[l] = prefix[l - 1] * (x - static_cast<float>(l - 1));
  suffix[7] = 1.0f;
#pragma GCC unroll 8
  for (int l = 6; l >= 0; --l)
    suffix[l] = suffix[l + 1] * (x - static_cast<float>(l + 1));
  const uint32_t at = origin - (static_cast<uint32_t>(d) << 3);
  float sum = 0.0f;
#pragma GCC unroll 8
  for (int j = 0; j < 8; ++j)
    sum += kLagrangeWeights[j] * ring[(at - (static_cast<uint32_t>(j) << 3)) & mask] * prefix[j] * suffix[j];
  return sum;
}

class MultiTapStage
{
public:
  static constexpr int kChannels = 8;

  // Sizes the ring for delays up to maxDelay * scale samples and zeroes it; not real-time safe.
  void Allocate(double maxDelay, double scale);
  void ClearRing();
  // The ring as bytes, for clearing it a part at a time; zero bytes are 0.0f.
  void* RingStorage() { return mRing.data(); }
  size_t RingBytes() const { return mRing.size() * sizeof(float); }

  // Random but reproducible taps for a size in samples: channel i's delay lies in the i-th eighth of 0..size*scale
  // and the channel order is shuffled, both fixed by the seed. Normalised sets make the shortest delay 0. The taps in
  // use become the previous set. Real-time safe (the generator lives on the stack).
  void GenerateStageTaps(uint32_t seed, double size, bool normalise);
  // Explicit delays in samples for the eight channels; the taps in use become the previous set.
  void SetDelays(const int32_t (&delays)[kChannels]);

  void Advance() { ++mWrite; }
  void Write(const float* in) { std::memcpy(&mRing[Slot(0, 0)], in, kChannels * sizeof(float)); }
  void Read(float* out) const
  {
    for (int j = 0; j < kChannels; ++j)
      out[j] = ReadTap(j, mTaps[j]);
  }
  float ReadTap(int channel, int32_t tap) const { return mRing[Slot(channel, tap)]; }
  // The ring position of a channel's sample `tap` frames from the write index.
  size_t Slot(int channel, int32_t tap) const
  {
    return (((mWrite + static_cast<uint32_t>(tap)) << 3) + static_cast<uint32_t>(channel)) & mMask;
  }
  // The polynomial through the eight samples at delays floor(D)..floor(D)+7, evaluated at floor(D) + 3 + frac(D):
  // a modulated read three samples longer than its nominal delay.
  float ReadLagrange8(int channel, float delay) const
  {
    return ReadLagrange8At(mRing.data(), mMask, (mWrite << 3) + static_cast<uint32_t>(channel), delay);
  }

  // For processing a block from local copies: the ring, its mask (over floats) and the write index (in frames).
  float* Ring() { return mRing.data(); }
  uint32_t Mask() const { return mMask; }
  uint32_t WriteIndex() const { return mWrite; }
  void SetWriteIndex(uint32_t write) { mWrite = write; }

  int32_t Tap(int channel) const { return mTaps[channel]; }
  int32_t PreviousTap(int channel) const { return mPreviousTaps[channel]; }
  double Scale() const { return mScale; }
  size_t RingLength() const { return mRing.size(); }

private:
  uint32_t mChannels = kChannels;
  uint32_t mStride = 1;
  uint32_t mWrite = 0;
  uint32_t mMask = 0;
  std::vector<float> mRing;
  double mScale = 1.0;
  int32_t mTaps[kChannels] = {};
  int32_t mPreviousTaps[kChannels] = {};
};
