// The "Misty" reverb character: a block-processed network of eight-channel diffusion stages around an eight-line
// feedback network, gliding to new settings over 20 ms. It delays its output by 127 samples.
#pragma once

#include "engine/dsp/CpuDispatch.h"
#include "engine/reverb/ReverbNetwork.h"

class MistyReverb : public ReverbNetwork
{
public:
  static constexpr int kBlockSize = 128;
  static constexpr int kLatency = kBlockSize - 1;

  // Sizes the network for the sample rate (finite and positive) and takes up the current targets; not real-time safe.
  void Prepare(double sampleRate);
  // In place, any count. Audio thread.
  void Process(float* left, float* right, int count);
  // One sample in place, inline for the section that runs a sample at a time. Audio thread.
  void ProcessOne(float& left, float& right)
  {
    mInput[0][mInputPosition] = left * mInputGain;
    mInput[1][mInputPosition] = right * mInputGain;
    if (++mInputPosition == kBlockSize)
    {
      UpdateRamps();
      mInputPosition = 0;
      mOutputPosition = 0;
    }
    if (mOutputPosition < kBlockSize)
    {
      left = mOutput[0][mOutputPosition];
      right = mOutput[1][mOutputPosition];
      ++mOutputPosition;
    }
    else
    {
      left = 0.0f;
      right = 0.0f;
    }
  }
  // Silence until the next block completes; the targets apply at once. Audio thread, no allocation.
  void Clear();
  // Clear but the stage rings, which ForEachRing hands out for zeroing a part at a time.
  void ClearAllButRings();
  using ReverbNetwork::ForEachRing;

  void SetInputGain(float gain) { mInputGain = gain; }
  bool RampRunning() const { return mRampProgress != 0.0; }

  // The stages, in network order S1, S2, S3, S4, feedback, S6 (for inspection).
  const MultiTapStage& Stage(int index) const;

private:
  struct BlockGains;

  void UpdateRamps();
  void ProcessBlock(double progress, double step);
  // The block's network pass, in a wider instruction set where the processor has one.
  TESSALOOM_AVX2_CLONE void Render(const BlockGains& gains, double progress, double step);
  template <bool kRamp> void RenderBlock(const BlockGains& gains, double progress, double step);
  void PlanModulation(double modStep);
  void GenerateTaps(double sizeSamples);
  // The input and output blocks and the ramp start over: silence until the next block completes.
  void ClearBlocks();

  float mInputGain = 1.0f;
  float mInput[2][kBlockSize] = {};
  float mOutput[2][kBlockSize] = {};
  int mInputPosition = 0;
  int mOutputPosition = 0;
  double mRampProgress = 0.0;
  // The three modulated feedback delays (lanes 0..2) for every sample of the block about to run.
  float mModDelay[kBlockSize][4] = {};
};
