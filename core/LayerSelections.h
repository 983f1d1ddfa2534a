// Each layer's play-window selection as the editor set it. The UI thread writes it (the editor, clears, finished
// loads, the default patch), a restoring thread writes it and a saving thread reads it, possibly on the host's
// thread while the UI thread writes: the mutex makes each selection change whole before a save sees it. The audio
// thread never touches it.
#pragma once

#include <array>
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
    mSelections[size_t(layer)] = selection;
  }
  SampleSelection Get(int layer) const
  {
    std::lock_guard<std::mutex> lock(mMutex);
    return mSelections[layer == 1 ? 1 : 0];
  }
  std::array<SampleSelection, 2> Both() const
  {
    std::lock_guard<std::mutex> lock(mMutex);
    return mSelections;
  }
  void ResetAll()
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mSelections = {};
  }

private:
  mutable std::mutex mMutex;
  std::array<SampleSelection, 2> mSelections{};
};
