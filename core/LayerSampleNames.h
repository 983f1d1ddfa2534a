// Each layer's sample file path and the file name the waveform shows. Clears, restores and saves run on different
// threads that each hold only the shared side of the sample swap lock, which does not exclude one another: the
// mutex does. The audio block swaps a load's names in while it holds the swap lock exclusively, which excludes every
// other method (each takes the shared side first), so it needs no mutex and never waits.
#pragma once

#include "core/SampleSwapLock.h"

#include <array>
#include <mutex>
#include <string>

class LayerSampleNames
{
public:
  explicit LayerSampleNames(SampleSwapLock& sampleLock) : mSampleLock(sampleLock) {}

  // Any thread but the audio thread, outside the swap lock's exclusive hold (a shared hold may be held). Layers
  // other than 0 and 1 read layer 1's path.
  std::string Path(int layer) const
  {
    const Hold hold(*this);
    return mPaths[layer == 1 ? 1 : 0];
  }
  std::array<std::string, 2> Paths() const
  {
    const Hold hold(*this);
    return mPaths;
  }
  std::string Shown() const
  {
    const Hold hold(*this);
    return mShown;
  }
  // Copies the shown name into `into` when it differs; true when it did.
  bool CopyShownIfChanged(std::string& into) const
  {
    const Hold hold(*this);
    if (into == mShown)
      return false;
    into = mShown;
    return true;
  }
  // Same threads: a restored path (the shown name stays), and a cleared layer (with the shown name when it was the
  // edited layer's).
  void SetPath(int layer, std::string path)
  {
    const Hold hold(*this);
    mPaths[size_t(layer & 1)] = std::move(path);
  }
  void Clear(int layer, bool clearShown)
  {
    const Hold hold(*this);
    mPaths[size_t(layer & 1)].clear();
    if (clearShown)
      mShown.clear();
  }

  // Audio thread (or a thread standing in for it) holding the swap lock exclusively: swaps an installed load's path
  // and file name in; the old ones leave in the arguments, freed later off the audio thread.
  void SwapInLoaded(int layer, std::string& path, std::string& fileName)
  {
    mPaths[size_t(layer & 1)].swap(path);
    mShown.swap(fileName);
  }

private:
  // The shared side of the swap lock (nesting in the caller's own), then the mutex, which is taken last.
  class Hold
  {
  public:
    explicit Hold(const LayerSampleNames& names) : mShared(names.mSampleLock), mLock(names.mMutex) {}

  private:
    SampleSwapLock::SharedHold mShared;
    std::lock_guard<std::mutex> mLock;
  };

  SampleSwapLock& mSampleLock;
  mutable std::mutex mMutex;
  std::array<std::string, 2> mPaths;
  std::string mShown;
};
