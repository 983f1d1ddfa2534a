// The "Cloudy" reverb character: a figure-eight allpass loop in 16-bit memory with two slow sine modulators.
#pragma once

#include "engine/reverb/LoopMemory16.h"

// An approximate sine stepped once every 32 samples by a two-term recursion; its value lies near 0..1.
struct CosineLfo
{
  float s0 = 0.0f;
  float s1 = 0.5f;
  float c = 0.0f;
  float initialAmplitude = 0.0f;

  // cyclesPerSample is the rate as seen per audio sample; the recursion runs 32 times slower.
  void Init(float cyclesPerSample);
  void Step();
  float Value() const { return s0 + 0.5f; }
};

class CloudyReverb
{
public:
  // Allocates the loop memory and sets the modulators; not real-time safe.
  void Prepare();
  // Silence: zeroes the memory, its position and the loop filters. Audio thread, no allocation.
  void Clear();
  // In place, left and right replaced by the wet signal. Audio thread.
  void Process(float* left, float* right, int count);

  void SetAmount(float v) { mAmount = v; }
  void SetInputGain(float v) { mInputGain = v; }
  void SetReverbTime(float v) { mReverbTime = v; }
  void SetDiffusion(float v) { mDiffusion = v; }
  void SetLowPass(float v) { mLowPass = v; }

private:
  LoopMemory16 mMemory;
  CosineLfo mLfo1;
  CosineLfo mLfo2;
  float mAmount = 1.0f;
  float mInputGain = 0.0f;
  float mReverbTime = 0.0f;
  float mDiffusion = 0.625f;
  float mLowPass = 0.7f;
  float mLp1 = 0.0f;
  float mLp2 = 0.0f;
};
