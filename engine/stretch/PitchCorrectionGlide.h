// How a stretch layer's key corrections move: a snap when they start, a 20 ms glide when they come back, and a
// 10 ms hold then a 30 ms fade to none when they stop.
#pragma once

#include <array>
#include <cstddef>

class PitchCorrectionGlide
{
public:
  static constexpr int kHeads = 3;
  using Corrections = std::array<float, kHeads>;  // semitones per head

  // Forget everything: the next enabled update snaps to its corrections.
  void Clear();
  // Once per block of `frames` samples: enable says whether the corrections apply; returns the ones to use.
  const Corrections& Update(bool enable, const Corrections& corrections, size_t frames, float sampleRate);

  const Corrections& Current() const { return mCurrent; }
  bool Active() const { return mActive; }

private:
  Corrections mCurrent{};
  Corrections mStart{};
  double mElapsed = 0.0;  // seconds
  bool mActive = false;
  bool mFadingOut = false;
  bool mGliding = false;
};
