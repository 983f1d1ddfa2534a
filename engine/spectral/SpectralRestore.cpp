// The spectral stage's state hand-overs: a restore is applied at once while audio is stopped, or staged for the
// audio thread's next block while blocks run, so the running stage is only ever changed on its own thread; a save
// while blocks run reads the captures through a copy the audio thread makes, so it never meets a half-written one.
#include "engine/spectral/SpectralProcessor.h"

#include <thread>

int32_t SpectralProcessor::HoldStaged(bool readyOnly)
{
  for (;;)
  {
    int32_t word = mStagedWord.load(std::memory_order_acquire);
    if (word == kStagedEmpty && readyOnly)
      return word;
    if (word != kStagedBusy &&
        mStagedWord.compare_exchange_weak(word, kStagedBusy, std::memory_order_acq_rel, std::memory_order_acquire))
      return word;
    // Another thread copies the staged state: a few microseconds.
    std::this_thread::yield();
  }
}

void SpectralProcessor::RequestRestore(const StoredState& state)
{
  HoldStaged(false);
  *mStagedRestore = state;
  mStagedWord.store(kStagedReady, std::memory_order_release);
}

bool SpectralProcessor::PendingRestore(StoredState& out)
{
  if (HoldStaged(true) != kStagedReady)
    return false;
  out = *mStagedRestore;
  mStagedWord.store(kStagedReady, std::memory_order_release);
  return true;
}

void SpectralProcessor::ServeRestoreRequest()
{
  int32_t ready = kStagedReady;
  if (!mStagedWord.compare_exchange_strong(ready, kStagedBusy, std::memory_order_acq_rel))
    return;
  ApplyRestore(*mStagedRestore);
  mStagedWord.store(kStagedEmpty, std::memory_order_release);
}

void SpectralProcessor::RequestCopy() { mCopyWord.store(kCopyRequested, std::memory_order_release); }

void SpectralProcessor::ServeCopyRequest()
{
  int32_t requested = kCopyRequested;
  if (!mCopyWord.compare_exchange_strong(requested, kCopyBusy, std::memory_order_acq_rel))
    return;
  CopyStored(*mServedCopy);
  mCopyWord.store(kCopyServed, std::memory_order_release);
}

bool SpectralProcessor::TakeCopy(StoredState& out)
{
  if (mCopyWord.load(std::memory_order_acquire) != kCopyServed)
    return false;
  out.captures = mServedCopy->captures;
  out.hasSnapshot = mServedCopy->hasSnapshot;
  out.snapshot = mServedCopy->snapshot;
  mCopyWord.store(kCopyIdle, std::memory_order_release);
  return true;
}

bool SpectralProcessor::CancelCopy()
{
  int32_t requested = kCopyRequested;
  return mCopyWord.compare_exchange_strong(requested, kCopyIdle, std::memory_order_acq_rel);
}

void SpectralProcessor::CopyStored(StoredState& out) const
{
  for (int r = 0; r < kCaptureSlots; ++r)
    GetCaptureSlot(r, out.captures[size_t(r)]);
  out.hasSnapshot = GetFreezeSnapshot(out.snapshot);
}

void SpectralProcessor::Restore(const StoredState& state)
{
  if (HoldStaged(true) == kStagedReady)
    mStagedWord.store(kStagedEmpty, std::memory_order_release);
  ApplyRestore(state);
}

void SpectralProcessor::ApplyRestore(const StoredState& state)
{
  Reset();
  for (int r = 0; r < kCaptureSlots; ++r)
    if (state.captures[size_t(r)].filled)
      SetCaptureSlot(r, state.captures[size_t(r)]);
  if (state.hasSnapshot)
  {
    SetFreezeSnapshot(state.snapshot);
    mFrozen = state.freeze;
  }
  else
    RequestFreeze(state.freeze);
  RequestOn(state.on);
  RequestSao(state.sao);
}
