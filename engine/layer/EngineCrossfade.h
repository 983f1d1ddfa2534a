// The 10 ms crossfade of a layer between its grain voice and its stretch path, spread over as many blocks as needed.
#pragma once

#include <cstddef>

class EngineCrossfade
{
public:
  // How one block mixes: the stretch share moves linearly from `start` to `end` over the first `rampFrames`
  // samples and stays at `end` after them.
  struct Block
  {
    float start = 0.0f;
    float end = 0.0f;
    size_t rampFrames = 0;

    bool AllGrain() const { return start <= 0.0f && end <= 0.0f; }
    bool AllStretch() const { return start >= 1.0f && end >= 1.0f; }
  };

  // Setup: the ramp length follows the rate; back to all grain.
  void Prepare(float sampleRate);
  // All grain at once (an instrument-mode block); a ramp still counting down then only finishes its count.
  void SnapToGrain();

  // Audio thread, once per block of frames: a new target (0 = grain, 1 = stretch) starts a fresh ramp from the
  // current mix; the mix is left at the block's end value.
  Block Plan(float target, size_t frames);

  // Audio thread: out = w·stretch + (1 - w)·grain per channel, w following the block's ramp; grain is in out.
  static void Mix(const Block& block, float* outLeft, float* outRight, const float* stretchLeft,
                  const float* stretchRight, size_t frames);

  float Mix() const { return mMix; }
  float Target() const { return mTarget; }
  float RampRemaining() const { return mRemaining; }

private:
  float mRampSamples = 480.0f;
  float mMix = 0.0f;
  float mTarget = 0.0f;
  float mRemaining = 0.0f;
};
