// A layer's audio copied for pitch tracking by the audio thread, which is the only writer of that audio: the UI
// side allocates, the audio thread fills a chunk per block, and a take or swap that touches the audio meanwhile
// abandons the copy instead of racing it.
#pragma once

#include "storage/SampleBuffer.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

class PitchCopyHandoff
{
public:
  // Frames the audio thread copies per block: a few hundred microseconds at most.
  static constexpr uint64_t kChunkFrames = 16384;

  enum State : int
  {
    kIdle,  // UI's
    kSizeAsked,  // audio thread's: measure the buffer
    kSized,  // UI's: allocate mFrames
    kCopying,  // audio thread's: fill a chunk per block
    kDone,  // UI's: the copy is whole
    kAborted,  // UI's: the audio changed under the copy
  };

  // What the UI side has to do after Serve.
  struct Result
  {
    enum Kind
    {
      kNothing,
      kEmpty,  // the buffer holds no audio: an empty analysis applies
      kFinished,  // left, right and rate hold the copy
      kAbandoned,  // the audio changed under the copy (a take running or starting, a swap): ask again later
    } kind = kNothing;
    std::vector<float> left;
    std::vector<float> right;
    float sampleRate = 0.f;
    uint64_t stamp = 0;
  };

  // UI thread: asks for a copy under stamp. False while an earlier copy is still under way.
  bool Ask(uint64_t stamp)
  {
    if (mState.load(std::memory_order_acquire) != kIdle)
      return false;
    mStamp = stamp;
    mState.store(kSizeAsked, std::memory_order_release);
    return true;
  }

  // UI thread, every idle tick: allocates for a measured buffer and takes a finished or abandoned copy.
  // Allocation failure (std::bad_alloc) abandons the copy and propagates.
  Result Serve()
  {
    Result result;
    switch (mState.load(std::memory_order_acquire))
    {
      case kSized:
        if (mFrames == 0)
        {
          result.kind = Result::kEmpty;
          result.stamp = mStamp;
          mState.store(kIdle, std::memory_order_release);
          break;
        }
        try
        {
          mLeft.assign(size_t(mFrames), 0.f);
          mRight.assign(size_t(mFrames), 0.f);
        }
        catch (...)
        {
          mLeft = {};
          mRight = {};
          mState.store(kIdle, std::memory_order_release);
          throw;
        }
        mDone = 0;
        mState.store(kCopying, std::memory_order_release);
        break;
      case kDone:
        result.kind = Result::kFinished;
        result.left = std::move(mLeft);
        result.right = std::move(mRight);
        result.sampleRate = mRate;
        result.stamp = mStamp;
        mLeft = {};
        mRight = {};
        mState.store(kIdle, std::memory_order_release);
        break;
      case kAborted:
        result.kind = Result::kAbandoned;
        mLeft = {};
        mRight = {};
        mState.store(kIdle, std::memory_order_release);
        break;
      default: break;
    }
    return result;
  }

  // Audio thread, once per block, before anything writes the buffer in this block. buffer is the layer's
  // current one (null when it has none).
  void Step(const SampleBuffer* buffer)
  {
    const int state = mState.load(std::memory_order_acquire);
    if (state == kSizeAsked)
    {
      if (buffer == nullptr || buffer->recording.load(std::memory_order_relaxed))
      {
        mState.store(kAborted, std::memory_order_release);
        return;
      }
      mSource = buffer;
      mFrames = buffer->ReadableFrames();
      mRate = buffer->sampleRate;
      mState.store(kSized, std::memory_order_release);
      return;
    }
    if (state != kCopying)
      return;
    if (buffer != mSource || buffer->recording.load(std::memory_order_relaxed) || buffer->ReadableFrames() < mFrames ||
        buffer->sampleRate != mRate)
    {
      mState.store(kAborted, std::memory_order_release);
      return;
    }
    const uint64_t n = std::min(kChunkFrames, mFrames - mDone);
    std::memcpy(mLeft.data() + mDone, buffer->left.data() + mDone, size_t(n) * sizeof(float));
    std::memcpy(mRight.data() + mDone, buffer->right.data() + mDone, size_t(n) * sizeof(float));
    mDone += n;
    if (mDone == mFrames)
      mState.store(kDone, std::memory_order_release);
  }

  bool Busy() const { return mState.load(std::memory_order_acquire) != kIdle; }

private:
  std::atomic<int> mState{kIdle};
  // Written by whichever side owns the state (see State), published by the store to mState.
  uint64_t mStamp = 0;
  const SampleBuffer* mSource = nullptr;
  uint64_t mFrames = 0;
  uint64_t mDone = 0;
  float mRate = 0.f;
  std::vector<float> mLeft;
  std::vector<float> mRight;
};
