// One eight-channel multi-tap delay stage of the Misty reverb: the eight channels share one power-of-two ring and
// one write index, and each channel is read at its own tap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class MultiTapStage
{
public:
  static constexpr int kChannels = 8;

  // Sizes the ring for delays up to maxDelay * scale samples and zeroes it; not real-time safe.
  void Allocate(double maxDelay, double scale);
  void ClearRing();

  // Random but reproducible taps for a size in samples: channel i's delay lies in the i-th eighth of 0..size*scale
  // and the channel order is shuffled, both fixed by the seed. Normalised sets make the shortest delay 0. The taps in
  // use become the previous set. Real-time safe (the generator lives on the stack).
  void GenerateStageTaps(uint32_t seed, double size, bool normalise);
  // Explicit delays in samples for the eight channels; the taps in use become the previous set.
  void SetDelays(const int32_t (&delays)[kChannels]);

  void Advance() { ++mWrite; }
  void Write(const float* in)
  {
    for (int j = 0; j < kChannels; ++j)
      mRing[(mWrite + j * mStride) & mMask] = in[j];
  }
  void Read(float* out) const
  {
    for (int j = 0; j < kChannels; ++j)
      out[j] = ReadTap(j, mTaps[j]);
  }
  // Crossfade from the previous tap set (position 0) to the current one (position 1).
  void ReadCrossfade(float* out, float position) const
  {
    for (int j = 0; j < kChannels; ++j)
      out[j] = (1.0f - position) * ReadTap(j, mPreviousTaps[j]) + position * ReadTap(j, mTaps[j]);
  }
  float ReadTap(int channel, int32_t tap) const
  {
    return mRing[(mWrite + static_cast<uint32_t>(channel) * mStride + static_cast<uint32_t>(tap)) & mMask];
  }
  // The polynomial through the eight samples at delays floor(D)..floor(D)+7, evaluated at floor(D) + 3 + frac(D):
  // a modulated read three samples longer than its nominal delay.
  float ReadLagrange8(int channel, float delay) const;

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
