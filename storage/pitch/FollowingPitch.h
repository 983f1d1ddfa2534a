// The pitch analysis of audio that was handed over before its analysis finished: the thread that analyses the
// audio fulfils it once; the layer's pitch keeper installs it once that audio is in place, and abandons it as soon
// as other audio replaced it. Any threads but the audio thread.
#pragma once

#include "storage/PitchAnalysis.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class FollowingPitch
{
public:
  // The finished analysis, or, when the analysis was stopped before its end, the signal it was analysing (the
  // mono mix at rate) for whoever still needs it.
  struct Result
  {
    std::unique_ptr<PitchAnalysis> analysis;
    std::vector<float> signal;
    float rate = 0.f;
  };

  // The analysing thread, once.
  void Fulfil(Result result)
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mResult = std::move(result);
    mFulfilled = true;
  }
  // Whether the result came and out received it (once); the signal of a stopped analysis only when takeSignal.
  bool Take(Result& out, bool takeSignal)
  {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mFulfilled || (!mResult.analysis && !takeSignal))
      return false;
    out = std::move(mResult);
    mResult = {};
    return true;
  }

  // The audio it belongs to was replaced: the analysis may stop, its result is dropped.
  void Abandon() { mAbandoned.store(true); }
  bool Abandoned() const { return mAbandoned.load(); }

  // The audio it belongs to is installed where the layer plays it.
  void MarkInPlace() { mInPlace.store(true); }
  bool InPlace() const { return mInPlace.load(); }

private:
  std::mutex mMutex;
  Result mResult;
  bool mFulfilled = false;
  std::atomic<bool> mAbandoned{false};
  std::atomic<bool> mInPlace{false};
};
