// Each layer's play-window selection as the editor set it. The UI thread writes it (the editor, clears, finished
// loads, the default patch), a restoring thread writes it and a saving thread reads it, possibly on the host's
// thread while the UI thread writes: the mutex makes each selection change whole before a save sees it. A live
// Input's loop-region reset may come on the audio thread: it only raises a reset bit, which the next access
// applies under the mutex.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

// A layer's play-window selection: positions 0..1 and whether it shows as a user selection.
struct SampleSelection
{
  float start = 0.f;
  float end = 1.f;
  bool active = false;
};

class LayerSelections
{
public:
  // Any thread but the audio thread. Layers other than 0 and 1 are not changed; Get reads layer 1 for any other.
  void Set(int layer, const SampleSelection& selection)
  {
    if (layer != 0 && layer != 1)
      return;
    std::lock_guard<std::mutex> lock(mMutex);
    ApplyResets();
    mSelections[size_t(layer)] = selection;
  }
  SampleSelection Get(int layer) const
  {
    std::lock_guard<std::mutex> lock(mMutex);
    ApplyResets();
    return mSelections[layer == 1 ? 1 : 0];
  }
  std::array<SampleSelection, 2> Both() const
  {
    std::lock_guard<std::mutex> lock(mMutex);
    ApplyResets();
    return mSelections;
  }
  void ResetAll()
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mResets.store(0, std::memory_order_relaxed);
    mSelections = {};
  }
  // Any thread, the audio thread included (no lock, no wait): the layer's selection becomes the whole buffer,
  // inactive, as seen by every later access. Layers other than 0 and 1 are not changed.
  void Reset(int layer)
  {
    if (layer == 0 || layer == 1)
      mResets.fetch_or(1u << layer, std::memory_order_release);
  }

private:
  // Under the mutex.
  void ApplyResets() const
  {
    const uint32_t resets = mResets.exchange(0, std::memory_order_acquire);
    for (size_t layer = 0; layer < 2; ++layer)
      if (resets & (1u << layer))
        mSelections[layer] = SampleSelection{};
  }

  mutable std::mutex mMutex;
  mutable std::array<SampleSelection, 2> mSelections{};
  mutable std::atomic<uint32_t> mResets{0};
};
