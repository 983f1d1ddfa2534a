// Clears and restores of each layer's own sample buffer on their way to the audio block, and their old audio on the
// way back. A replacement swaps the whole buffer's audio, so the audio block installs it while it holds the sample
// swap lock exclusively; every other method runs off the audio thread.
#pragma once

#include "engine/layer/LayerEngine.h"
#include "storage/load/PendingAudioLoad.h"

#include <array>
#include <memory>
#include <mutex>

class SampleReplacements
{
public:
  explicit SampleReplacements(LayerEngine& engine) : mEngine(engine) {}

  // Off the audio thread: silence of the layer's full capacity at sampleRate; null when the layer has no own buffer.
  // Allocation failure throws.
  std::unique_ptr<Tessaloom::PendingAudioLoad> MakeSilence(int layer, double sampleRate) const;
  // Under the shared side of the swap lock, off the audio thread: hands record (the layer's new audio) to the audio
  // block, in place of a replacement it has not taken yet. With trackPitch, Release asks for the new audio's pitch
  // once it is in place.
  void Request(int layer, std::unique_ptr<Tessaloom::PendingAudioLoad> record, bool trackPitch);
  // Under the shared side of the swap lock while no block runs (the caller stands in for the audio block): drops
  // the layer's replacement the audio block has not taken yet, or the old audio it handed back.
  void Drop(int layer);
  // Audio thread (or a thread standing in for it), holding the swap lock exclusively: installs each published
  // replacement and hands the old audio back. Never allocates or frees.
  void Install();
  // Off the audio thread: frees the old audio that installed replacements handed back. Returns, per layer, whether
  // the new audio asked for pitch tracking.
  std::array<bool, 2> Release();
  // Any thread: the layer's replacement still waits for the audio block.
  bool Pending(int layer) const { return mHandoff[size_t(layer & 1)].published.load() != nullptr; }
  // Under the shared side of the swap lock, off the audio thread: calls f with each layer's waiting replacement (null
  // for none) while no other thread can request or drop one, so a save reads what the next block will install.
  template <typename F> void WithPending(F&& f) const
  {
    std::lock_guard<std::mutex> lock(mMutex);
    f(std::array<const Tessaloom::PendingAudioLoad*, 2>{mHandoff[0].published.load(), mHandoff[1].published.load()});
  }

private:
  // With mMutex held.
  void TakeBack(int layer);
  SampleBuffer* OwnBuffer(int layer) const;

  LayerEngine& mEngine;
  // Orders the threads that request, drop and release (taken after the swap lock's shared side, before the audio
  // mailbox's mutex); guards each hand-over's owned record and mTrackPitch. The audio block never takes it: it
  // reaches a record only through the hand-over's atomics.
  mutable std::mutex mMutex;
  std::array<Tessaloom::AudioHandoff, 2> mHandoff;
  std::array<bool, 2> mTrackPitch{};
};
