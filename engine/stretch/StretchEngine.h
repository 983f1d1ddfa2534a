// A layer's second playback engine: the sample buffer played continuously at any speed and pitch by up to three
// heads of overlap-added, correlation-aligned segments.
#pragma once

#include "engine/stretch/BitCorrelation.h"
#include "engine/stretch/StretchHead.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

class SampleBuffer;

inline constexpr int32_t kStretchHeads = 3;

// The settings of one block, gathered from the layer's voice 0.
struct StretchParams
{
  float speed = 1.0f;  // buffer lengths per buffer length of time; 0 holds, negative runs backwards
  float pitch = 0.0f;  // semitones
  float size = 0.1f;  // seconds of segment window
  float regionStart = 0.0f;  // 0..1 of the buffer
  float regionLength = 1.0f;  // 0..1 of the buffer
  int32_t headCount = 1;
  float pitchOffset[kStretchHeads] = {0.0f, 0.0f, 0.0f};  // semitones; head 1's is 0
  float level[kStretchHeads] = {1.0f, 0.0f, 0.0f};
  float pan[kStretchHeads] = {0.0f, 0.0f, 0.0f};  // -1..1
};

class StretchEngine
{
public:
  static constexpr int32_t kMinFrames = 256;  // shorter buffers play nothing
  static constexpr int32_t kSubBlockFrames = 32;
  static constexpr int32_t kWordsPerHead = BitCorrelation::kSourceWords + BitCorrelation::kDestinationWords;
  static constexpr int32_t kSignBitWords = kStretchHeads * kWordsPerHead;

  StretchEngine();

  // Setup thread, before audio runs (or while the audio thread holds the buffer swap exclusively).
  void SetSampleRate(float sampleRate);
  void SetBuffer(const SampleBuffer* buffer) { mBuffer = buffer; }
  const SampleBuffer* Buffer() const { return mBuffer; }

  // Audio thread: adds up to three heads into both arrays. A missing buffer or one of fewer than kMinFrames frames
  // adds nothing and leaves all state as it was. Non-finite settings are treated as their neutral values.
  void Render(float* left, float* right, size_t frames, const StretchParams& params);

  // Audio thread (or setup): clears the sign bits, the heads, the play phase and the wrap state.
  void Reset();
  void ResetHeads();

  // Any thread: asks the next Render to jump to this position (0..1 of the buffer); a negative one withdraws the
  // request. Non-finite values are ignored.
  void SetPositionTarget(float position);

  // Any thread: the play position of the last sub-block, 0..1 of the buffer.
  float CurrentPosition() const { return mCurrentPosition.load(std::memory_order_relaxed); }

  bool Wrapped() const { return mWrapped; }
  // Frames over which the buffer's start fades in against its end in the last sub-block, 0 when it did not.
  int32_t WrapCrossfadeFrames() const { return mSource.left.startFadeLength; }
  double Phase() const { return mPhase; }
  const StretchHead& Head(int index) const { return mHeads[static_cast<size_t>(index)]; }
  // The window that the heads' window sizes move toward, in frames, as of the last Render.
  float TargetWindow() const { return mTargetWindow; }

private:
  struct BlockPlan;

  void BindSource(const SampleBuffer& buffer, int32_t frames);
  void JumpToRequestedPosition(const BlockPlan& plan);
  double AdvancePlayPosition(const BlockPlan& plan, int32_t count);
  void RenderHead(const BlockPlan& plan, int32_t h, double behindRecord, float* left, float* right, int32_t count);

  float mSampleRate = 48000.0f;
  const SampleBuffer* mBuffer = nullptr;
  StretchSource mSource;
  std::array<StretchHead, kStretchHeads> mHeads;
  std::array<BitCorrelation, kStretchHeads> mCorrelations;
  std::array<uint32_t, kSignBitWords> mSignBits{};
  // In buffer lengths within the region. Double precision: at slow speeds a float phase on a long buffer would
  // stop moving, its steps falling below the spacing of floats near the phase.
  double mPhase = 0.0;
  bool mWrapped = false;
  float mLastPosition = 0.0f;
  bool mInitialised = false;
  std::atomic<float> mPositionTarget{-1.0f};
  std::atomic<float> mCurrentPosition{0.0f};
  float mTargetWindow = static_cast<float>(StretchHead::kResetWindow);
  std::array<float, kSubBlockFrames> mScratchLeft{};
  std::array<float, kSubBlockFrames> mScratchRight{};
};
