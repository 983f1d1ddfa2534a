// Clears and restores of each layer's own sample buffer on their way to the audio block, and their old audio on the
// way back. A replacement swaps the whole buffer's audio, so the audio block installs it while it holds the sample
// swap lock exclusively; every other method runs off the audio thread.
#pragma once

#include "engine/layer/LayerEngine.h"
#include "storage/load/PendingAudioLoad.h"
#include "storage/pitch/FollowingPitch.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

class SampleReplacements
{
public:
  explicit SampleReplacements(LayerEngine& engine) : mEngine(engine) {}

  // Off the audio thread: silence of the layer's full capacity at sampleRate (the session's), committed over the
  // first startFrames, where a take or loop reaches first, unless `committed` is false (silence that other audio
  // replaces before the audio block may take it); null when the layer has no own buffer. Allocation failure throws.
  std::shared_ptr<Tessaloom::PendingAudioLoad> MakeSilence(int layer, double sampleRate, uint64_t startFrames,
                                                           bool committed = true) const;
  // Under the shared side of the swap lock, off the audio thread: hands record (the layer's new audio) to the audio
  // block, in place of a replacement it has not taken yet. With trackPitch, Release asks for the new audio's pitch
  // once it is in place; a following pitch is marked in place by Release once the audio is. Records are shared only
  // with saves that read a waiting one (PendingRecords). Given insteadOf, only while the replacement waiting for
  // the audio block is that one (null: none waits), so that one requested meanwhile stays; false, changing nothing,
  // otherwise.
  bool Request(int layer, std::shared_ptr<Tessaloom::PendingAudioLoad> record, bool trackPitch,
               std::shared_ptr<FollowingPitch> following = nullptr,
               std::optional<const Tessaloom::PendingAudioLoad*> insteadOf = std::nullopt);
  // Under the shared side of the swap lock while no block runs (the caller stands in for the audio block): drops
  // the layer's replacement the audio block has not taken yet, or the old audio it handed back. Given insteadOf, as
  // Request.
  bool Drop(int layer, std::optional<const Tessaloom::PendingAudioLoad*> insteadOf = std::nullopt);
  // Audio thread (or a thread standing in for it), holding the swap lock exclusively: installs each published
  // replacement and hands the old audio back. Never allocates or frees.
  void Install();
  // Off the audio thread: frees the old audio that installed replacements handed back. Returns, per layer, whether
  // the new audio asked for pitch tracking.
  std::array<bool, 2> Release();
  // Any thread: the layer's replacement still waits for the audio block.
  bool Pending(int layer) const { return mHandoff[size_t(layer & 1)].published.load() != nullptr; }
  // Off the audio thread: each layer's replacement that waits for the audio block (null for none), shared with the
  // caller so that a save reads it whole even if another thread replaces or drops it meanwhile. The caller holds
  // the shared side of the swap lock for as long as it reads them, so none of them is installed meanwhile.
  std::array<std::shared_ptr<const Tessaloom::PendingAudioLoad>, 2> PendingRecords() const;

private:
  // One layer's hand-over: `owned` is the record in flight (off the audio thread, under mMutex), `published` the
  // record the audio block may take, `returned` the record it handed back.
  struct Handoff
  {
    std::shared_ptr<Tessaloom::PendingAudioLoad> owned;
    std::atomic<Tessaloom::PendingAudioLoad*> published{nullptr};
    std::atomic<Tessaloom::PendingAudioLoad*> returned{nullptr};
  };

  // With mMutex held.
  void TakeBack(int layer);
  // With mMutex held: no record given, or the one waiting for the audio block is that record (null: none waits).
  bool Waiting(int layer, std::optional<const Tessaloom::PendingAudioLoad*> record) const;
  SampleBuffer* OwnBuffer(int layer) const;

  LayerEngine& mEngine;
  // Orders the threads that request, drop and release (taken after the swap lock's shared side, before the audio
  // mailbox's mutex); guards each hand-over's owned record, mTrackPitch and mFollowing. The audio block never takes
  // it: it reaches a record only through the hand-over's atomics.
  mutable std::mutex mMutex;
  std::array<Handoff, 2> mHandoff;
  std::array<bool, 2> mTrackPitch{};
  std::array<std::shared_ptr<FollowingPitch>, 2> mFollowing;
};
