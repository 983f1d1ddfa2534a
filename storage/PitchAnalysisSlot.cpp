// The analysis slot: lock-free reads on the audio thread, deferred frees elsewhere.
#include "storage/PitchAnalysisSlot.h"

// Every access below is sequentially consistent on purpose: freeing is safe only because a reader's increment of
// `readers` and its load of `current` cannot be reordered against a writer's exchange of `current` and its check of
// `readers`.

PitchAnalysisSlot::~PitchAnalysisSlot()
{
  delete current.exchange(nullptr);
  FreeRetiredLocked();
}

void PitchAnalysisSlot::Exchange(std::unique_ptr<PitchAnalysis>& p)
{
  PitchAnalysis* incoming = p.release();
  if (incoming)
    incoming->next = nullptr;
  p.reset(current.exchange(incoming));
  updated.exchange(true);
}

void PitchAnalysisSlot::Publish(std::unique_ptr<PitchAnalysis> p)
{
  Exchange(p);
  Retire(p);
}

void PitchAnalysisSlot::Retire(std::unique_ptr<PitchAnalysis>& p)
{
  std::lock_guard<std::mutex> lock(mutex);
  if (p)
  {
    PitchAnalysis* record = p.release();
    record->next = retired;
    retired = record;
  }
  if (readers.load() == 0)
    FreeRetiredLocked();
}

void PitchAnalysisSlot::ReleaseRetired()
{
  std::lock_guard<std::mutex> lock(mutex);
  if (readers.load() == 0)
    FreeRetiredLocked();
}

bool PitchAnalysisSlot::HasRetired()
{
  std::lock_guard<std::mutex> lock(mutex);
  return retired != nullptr;
}

const PitchAnalysis* PitchAnalysisSlot::BeginRead()
{
  readers.fetch_add(1);
  return updated.load() ? current.load() : nullptr;
}

void PitchAnalysisSlot::EndRead() { readers.fetch_sub(1); }

void PitchAnalysisSlot::FreeRetiredLocked()
{
  while (retired)
  {
    PitchAnalysis* following = retired->next;
    delete retired;
    retired = following;
  }
}
