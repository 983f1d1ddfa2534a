/*
 * Passes replacement audio for the two layers to the audio block and frees what comes back, with
 * no lock taken on the block's side. A record is published by Request, exchanged into the engine
 * by Install, then freed by Release or by the next Request or Drop. Throughout, the slot's owned
 * pointer keeps the record alive while the raw pointer moves from published to returned. The mutex
 * only orders the callers outside the block.
 */
#include "core/SampleReplacements.h"

#include <algorithm>

std::shared_ptr<Tessaloom::PendingAudioLoad> SampleReplacements::MakeSilence(int layer, double sampleRate,
                                                                             uint64_t startFrames, bool committed) const
{
  const SampleBuffer* target = OwnBuffer(layer);
  if (target == nullptr)
    return nullptr;
  auto record = std::make_shared<Tessaloom::PendingAudioLoad>();
  // Reads as zero, committed only where a take or loop writes first.
  record->left = SampleChannel(size_t(target->capacity));
  record->right = SampleChannel(size_t(target->capacity));
  record->overview = std::make_shared<WaveformOverview>(target->capacity);
  if (committed)
    record->committedFrames =
      target->CommitHandOver(record->left, record->right, record->overview.get(), 0, startFrames);
  // The channels span the whole capacity, yet the record counts as empty: zero frames are valid.
  record->frames = 0;
  record->sampleRate = std::max(static_cast<float>(sampleRate), 1.f);
  record->ready = true;
  return record;
}

bool SampleReplacements::Request(int layer, std::shared_ptr<Tessaloom::PendingAudioLoad> record, bool trackPitch,
                                 std::shared_ptr<FollowingPitch> following,
                                 std::optional<const Tessaloom::PendingAudioLoad*> insteadOf)
{
  std::lock_guard<std::mutex> lock(mMutex);
  // Without insteadOf the request always goes through. With it, the published record must be that
  // very one; a contained null pointer means that nothing may be published.
  if (!Waiting(layer, insteadOf))
    return false;
  Handoff& handoff = mHandoff[size_t(layer & 1)];
  TakeBack(layer);
  handoff.owned = std::move(record);
  mTrackPitch[size_t(layer & 1)] = trackPitch;
  mFollowing[size_t(layer & 1)] = std::move(following);
  // Published last, so the block can't meet a record whose owner or flags are still being set.
  handoff.published.store(handoff.owned.get());
  return true;
}

bool SampleReplacements::Drop(int layer, std::optional<const Tessaloom::PendingAudioLoad*> insteadOf)
{
  std::lock_guard<std::mutex> lock(mMutex);
  if (!Waiting(layer, insteadOf))
    return false;
  TakeBack(layer);
  return true;
}

bool SampleReplacements::Waiting(int layer, std::optional<const Tessaloom::PendingAudioLoad*> record) const
{
  // The caller's shared hold keeps the audio block from taking a published record meanwhile.
  return !record || mHandoff[size_t(layer & 1)].published.load() == *record;
}

// A record still published was never installed and is simply dropped. A returned one has been
// through the engine, so its analysis is retired first. With neither, only the flags are cleared.
void SampleReplacements::TakeBack(int layer)
{
  Handoff& handoff = mHandoff[size_t(layer & 1)];
  // The caller's shared hold keeps the audio block from taking a published record meanwhile.
  if (handoff.published.exchange(nullptr) != nullptr)
    handoff.owned.reset();
  else if (handoff.returned.exchange(nullptr) != nullptr)
  {
    if (SampleBuffer* target = OwnBuffer(layer))
      target->analysis.Retire(handoff.owned->analysis);
    handoff.owned.reset();
  }
  mTrackPitch[size_t(layer & 1)] = false;
  mFollowing[size_t(layer & 1)].reset();
}

void SampleReplacements::Install()
{
  for (int layer = 0; layer < 2; ++layer)
  {
    Handoff& handoff = mHandoff[size_t(layer)];
    if (Tessaloom::PendingAudioLoad* record = handoff.published.exchange(nullptr))
    {
      // The outcome is written before the record is returned, because Release reads it from there.
      // A refused record goes back too, so it is still freed outside the block.
      record->applied = mEngine.ReplaceBufferAudio(layer, *record);
      handoff.returned.store(record);
    }
  }
}

std::array<bool, 2> SampleReplacements::Release()
{
  std::array<bool, 2> track{};
  std::lock_guard<std::mutex> lock(mMutex);
  for (int layer = 0; layer < 2; ++layer)
  {
    const auto i = size_t(layer);
    Handoff& handoff = mHandoff[i];
    if (handoff.returned.exchange(nullptr) == nullptr)
      continue;
    // A refused replacement starts no pitch tracking, even if it was requested.
    track[i] = handoff.owned->applied && mTrackPitch[i];
    mTrackPitch[i] = false;
    if (handoff.owned->applied && mFollowing[i])
      mFollowing[i]->MarkInPlace();
    mFollowing[i].reset();
    // The analysis of the audio that was replaced may still be read by the block that is running.
    if (SampleBuffer* target = OwnBuffer(layer))
      target->analysis.Retire(handoff.owned->analysis);
    handoff.owned.reset();
  }
  return track;
}

std::array<std::shared_ptr<const Tessaloom::PendingAudioLoad>, 2> SampleReplacements::PendingRecords() const
{
  std::array<std::shared_ptr<const Tessaloom::PendingAudioLoad>, 2> records;
  std::lock_guard<std::mutex> lock(mMutex);
  // Records already installed but not yet released are left out.
  for (size_t layer = 0; layer < 2; ++layer)
    if (mHandoff[layer].published.load() != nullptr)
      records[layer] = mHandoff[layer].owned;
  return records;
}

SampleBuffer* SampleReplacements::OwnBuffer(int layer) const
{
  return layer == 0 ? &mEngine.Layer1Buffer() : mEngine.Layer2OwnBuffer();
}
