// Publishes a buffer's pitch analysis to the audio thread and frees replaced analyses once no reader holds them.
#pragma once

#include "storage/PitchAnalysis.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class PitchAnalysisSlot
{
public:
  PitchAnalysisSlot() = default;
  ~PitchAnalysisSlot();
  PitchAnalysisSlot(const PitchAnalysisSlot&) = delete;
  PitchAnalysisSlot& operator=(const PitchAnalysisSlot&) = delete;

  // Audio thread, during a sample install: swaps p into `current` and hands the previous record back in p. The
  // caller must not free it there; it goes to `Retire` on another thread. Sets `updated`, also for a null record.
  void Exchange(std::unique_ptr<PitchAnalysis>& p);

  // Any thread but the audio thread: installs a new analysis and retires the one it replaces.
  void Publish(std::unique_ptr<PitchAnalysis> p);

  // Any thread but the audio thread: queues p for freeing, then frees the queue when no reader is inside.
  void Retire(std::unique_ptr<PitchAnalysis>& p);

  // UI thread, every idle tick: frees the retired records when no reader is inside.
  void ReleaseRetired();

  // Audio thread: enter before looking at the analysis, leave when the block is done with it. Returns the current
  // analysis, or null when there is none or it does not describe the buffer's present contents.
  const PitchAnalysis* BeginRead();
  void EndRead();

  // Readers will ignore the current analysis until the next exchange or publish (the audio it describes is gone).
  void MarkStale() { updated.exchange(false); }

  bool HasRetired();

  std::atomic<int32_t> readers{0};
  std::atomic<PitchAnalysis*> current{nullptr};
  std::atomic<bool> updated{false};

private:
  void FreeRetiredLocked();

  std::mutex mutex;
  PitchAnalysis* retired = nullptr;
};

// Holds the slot's reader count for one scope, so that every early exit of a render releases it.
class PitchAnalysisReadScope
{
public:
  explicit PitchAnalysisReadScope(PitchAnalysisSlot& slot) : mSlot(slot), mAnalysis(slot.BeginRead()) {}
  ~PitchAnalysisReadScope() { mSlot.EndRead(); }
  PitchAnalysisReadScope(const PitchAnalysisReadScope&) = delete;
  PitchAnalysisReadScope& operator=(const PitchAnalysisReadScope&) = delete;

  const PitchAnalysis* Get() const { return mAnalysis; }

private:
  PitchAnalysisSlot& mSlot;
  const PitchAnalysis* mAnalysis;
};
