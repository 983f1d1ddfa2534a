// Sample memory of one layer: sizes, clearing, seam and fade lengths, and the seam-history lookups.
#include "storage/SampleBuffer.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace
{
// Sizes scale with the construction rate; a rate that is not finite counts as 0 and a huge one is capped.
float SizingRate(float r)
{
  if (!(r >= 0.0f) || !std::isfinite(r))
    return 0.0f;
  return std::min(r, SampleBuffer::kMaxConstructionRate);
}

uint64_t FramesFor(float r, float seconds)
{
  const float frames = std::ceil(SizingRate(r) * seconds);
  return frames >= 1.0f ? static_cast<uint64_t>(frames) : 1;
}

// A frame a reader on another thread may be copying meanwhile: a reader that sees the value also sees the revision
// stored before it (see SampleBuffer::Extent).
void StoreSampleFrame(SampleChannel& channel, uint64_t i, float value)
{
  std::atomic_ref<float>(channel[i]).store(value, std::memory_order_release);
}
}  // namespace

SampleBuffer::SampleBuffer(float constructionRate)
  : sampleRate(std::isfinite(constructionRate) ? std::max(constructionRate, 1.0f) : 1.0f),
    capacity(FramesFor(constructionRate, kCapacitySeconds)),
    maxRecordFrames(FramesFor(constructionRate, kMaxRecordSeconds)),
    left(capacity),
    right(capacity),
    overview(std::make_shared<WaveformOverview>(capacity)),
    historyCapacity(static_cast<uint64_t>(std::trunc(SizingRate(constructionRate) * kHistorySeconds)) + 1)
{
  history.left.assign(historyCapacity, 0.0f);
  history.right.assign(historyCapacity, 0.0f);
  mCommittedFrames.store(
    CommitHandOver(left, right, overview.get(), 0, CommitFrames(constructionRate, kCommitAheadSeconds)),
    std::memory_order_release);
}

uint64_t SampleBuffer::CommitFrames(double rate, float seconds)
{
  return FramesFor(static_cast<float>(std::min(rate, double(kMaxConstructionRate))), seconds);
}

void SampleBuffer::CommitAhead(uint64_t aheadFrames, uint64_t startingLoopFrames)
{
  // A take writes on from its write head (a new one from the start); a loop over frames it has not written yet, and
  // the zeroing of old audio, may write anywhere below these at once, and grains read a loop anywhere below its
  // length, which grows to the length asked of it once that is committed.
  const uint64_t asked = mRequestedLoopLength.load(std::memory_order_acquire);
  const uint64_t loop = std::max<uint64_t>(loopLength, loopMode == 1 && asked != kNoLengthRequest ? asked : 0);
  const uint64_t atOnce = std::max<uint64_t>(
    {std::min(loop, maxRecordFrames), mWrittenFrames, mStaleEnd, std::min(startingLoopFrames, maxRecordFrames)});
  const uint64_t head = writeIndex;
  const uint64_t ahead = head + std::min(aheadFrames, capacity);
  const uint64_t reach = std::min<uint64_t>({std::max(atOnce, ahead), left.size(), right.size()});
  // Slice by slice, each counted once committed: a loop waiting at the committed edge goes on after the first.
  for (uint64_t from = mCommittedFrames.load(std::memory_order_relaxed); from < reach;)
  {
    const uint64_t to = std::min(reach, from + kCommitSliceFrames);
    bool committed = PrefaultMemory(left.data() + from, size_t(to - from));
    committed = PrefaultMemory(right.data() + from, size_t(to - from)) && committed;
    if (overview)
      committed = overview->Commit(from, to, true) && committed;
    // Not counted when the kernel committed nothing: tried again next time. Another thread's call may have reached
    // further meanwhile.
    if (!committed)
      return;
    uint64_t known = from;
    while (known < to && !mCommittedFrames.compare_exchange_weak(known, to, std::memory_order_acq_rel))
    {
    }
    from = std::max(known, to);
  }
}

bool SampleBuffer::NeedsMemory(uint64_t frames, uint64_t startingLoopFrames, bool askedLoop) const
{
  const uint64_t asked = mRequestedLoopLength.load(std::memory_order_acquire);
  const uint64_t loop = askedLoop && loopMode == 1 && asked != kNoLengthRequest ? asked : 0;
  const uint64_t reach = std::min<uint64_t>(
    {std::max({writeIndex + frames, std::min(loop, maxRecordFrames), std::min(startingLoopFrames, maxRecordFrames)}),
     left.size(), right.size()});
  return reach > CommittedFrames();
}

uint64_t SampleBuffer::HandOverReach(uint64_t frames, uint64_t startFrames) const
{
  return std::min<uint64_t>(std::max<uint64_t>({frames, loopLength, startFrames}), capacity);
}

uint64_t SampleBuffer::CommitHandOver(SampleChannel& newLeft, SampleChannel& newRight, WaveformOverview* newOverview,
                                      uint64_t frames, uint64_t startFrames) const
{
  // The held frames were written where they were staged; past them a take starting afresh writes first, and a loop
  // kept over the new audio runs on.
  const uint64_t from = std::min<uint64_t>({frames, newLeft.size(), newRight.size()});
  const uint64_t reach = std::min<uint64_t>({HandOverReach(frames, startFrames), newLeft.size(), newRight.size()});
  if (reach <= from)
    return from;
  CommitMemory(newLeft.data() + from, size_t(reach - from));
  CommitMemory(newRight.data() + from, size_t(reach - from));
  if (newOverview != nullptr)
    newOverview->Commit(from, reach, false);
  return reach;
}

float SampleBuffer::ReadRate() const
{
  const float rate = sampleRate;
  return rate >= 1.0f && std::isfinite(rate) ? rate : 1.0f;
}

uint64_t SampleBuffer::ReadableFrames() const
{
  const uint64_t frames = loopMode == 1 ? std::min<uint64_t>(loopLength, mCleanFrames) : uint64_t(length);
  return std::min<uint64_t>({frames, left.size(), right.size()});
}

void SampleBuffer::NoteRevision()
{
  mRevision.store(mRevision.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

void SampleBuffer::HideAndNoteRevision()
{
  length = 0;
  mCleanFrames = 0;
  NoteRevision();
}

void SampleBuffer::ZeroFrames(uint64_t from, uint64_t to)
{
  to = std::min<uint64_t>({to, left.size(), right.size()});
  for (uint64_t i = from; i < to; ++i)
  {
    StoreSampleFrame(left, i, 0.0f);
    StoreSampleFrame(right, i, 0.0f);
  }
}

void SampleBuffer::Clear()
{
  const uint64_t written = std::max<uint64_t>({mWrittenFrames, mStaleEnd, length, loopLength, writeIndex});
  HideAndNoteRevision();
  ZeroFrames(0, written);
  if (overview)
    overview->Clear();
  mWrittenFrames = 0;
  mStaleEnd = 0;
  mCleanFrames = kNothingStale;
  writeIndex = 0;
  recording.store(false);
  analysis.MarkStale();
  ResetSeamCrossfade();
}

void SampleBuffer::DiscardAudio()
{
  mStaleEnd = std::max<uint64_t>({mWrittenFrames, mStaleEnd, length, loopLength, writeIndex});
  mWrittenFrames = uint64_t(mStaleEnd);
  HideAndNoteRevision();
  writeIndex = 0;
  recording.store(false);
  analysis.MarkStale();
  ResetSeamCrossfade();
}

void SampleBuffer::ZeroStaleFrames()
{
  uint64_t clean = mCleanFrames;
  if (clean == kNothingStale)
    return;
  // A take's own frames overwrote the stale ones below its length.
  if (loopMode == 0)
    clean = std::max<uint64_t>(clean, length);
  const uint64_t staleEnd = mStaleEnd;
  const uint64_t end = std::min<uint64_t>({clean + kZeroSliceFrames, staleEnd, left.size(), right.size()});
  if (end > clean)
  {
    ZeroFrames(clean, end);
    if (overview)
      overview->Forget(left.data(), clean, end);
    clean = end;
  }
  if (clean >= std::min<uint64_t>({staleEnd, left.size(), right.size()}))
  {
    mStaleEnd = 0;
    clean = kNothingStale;
  }
  mCleanFrames = clean;
}

void SampleBuffer::NoteNewChannels(uint64_t committedFrames)
{
  NoteRevision();
  mHandOverRevision.store(mRevision.load(std::memory_order_relaxed), std::memory_order_release);
  mWrittenFrames = uint64_t(length);
  mStaleEnd = 0;
  mCleanFrames = kNothingStale;
  // The held frames were written, and CommitHandOver wrote what it committed past them.
  mCommittedFrames.store(std::max<uint64_t>(length, committedFrames), std::memory_order_release);
}

SampleBuffer::Extent SampleBuffer::ReadExtent() const
{
  Extent extent;
  extent.revision = mRevision.load(std::memory_order_acquire);
  extent.frames = ReadableFrames();
  extent.rate = sampleRate;
  return extent;
}

void SampleBuffer::CopyFrames(int channel, uint64_t from, uint64_t count, float* out) const
{
  const SampleChannel& source = channel == 0 ? left : right;
  const uint64_t end = std::min<uint64_t>(from + count, source.size());
  for (uint64_t i = from; i < end; ++i)
    *out++ = std::atomic_ref<float>(const_cast<float&>(source[i])).load(std::memory_order_acquire);
}

bool SampleBuffer::HoldsRevision(uint64_t revision) const
{
  // A frame copied from after a newer revision (its store ordered after that revision's) brings that revision.
  return mRevision.load(std::memory_order_acquire) == revision;
}

uint64_t SampleBuffer::HandedOverRevision() const
{
  const uint64_t handedOver = mHandOverRevision.load(std::memory_order_acquire);
  return HoldsRevision(handedOver) ? handedOver : kNoRevision;
}

uint64_t SampleBuffer::LiveSeamLength() const
{
  if (loopMode != 1 || loopLength <= 15)
    return 0;
  const auto thirtyMs = static_cast<uint64_t>(std::trunc(ReadRate() * kHistorySeconds));
  return std::min(loopLength / 8, thirtyMs);
}

void SampleBuffer::UpdateEdgeFadeLength()
{
  if (loopLength < 8)
  {
    fadeLength = 0;
    return;
  }
  const auto fiveMs = static_cast<uint64_t>(std::trunc(ReadRate() * 0.005f));
  fadeLength = std::min(loopLength / 4, fiveMs);
}

void SampleBuffer::ResetSeamCrossfade()
{
  const uint64_t storage = std::min<uint64_t>({historyCapacity, history.left.size(), history.right.size()});
  seamLength = std::min(storage, LiveSeamLength());
  historyPos = 0;
  historyCount = 0;
  std::fill(history.left.begin(), history.left.end(), 0.0f);
  std::fill(history.right.begin(), history.right.end(), 0.0f);
  activeSeamLength = seamLength;
}

uint64_t SampleBuffer::UpdateSeamCrossfade()
{
  // Above 48 kHz the 30 ms seam is longer than the history, so this resets on every call; harmless, as the
  // history only matters while a loop records and the length parameters rarely move then.
  if (LiveSeamLength() != seamLength)
    ResetSeamCrossfade();
  return seamLength;
}

void SampleBuffer::StopRecording()
{
  recording.exchange(false);
  if (loopMode == 0)
  {
    length = std::min<uint64_t>(capacity, writeIndex);
    // The take overwrote the stale frames below its length, so a loop that goes on over it may read them.
    if (mCleanFrames < length)
      mCleanFrames = uint64_t(length);
  }
}

void SampleBuffer::RecordFrame(float l, float r)
{
  if (!recording.load(std::memory_order_relaxed))
    return;
  if (loopMode == 0)
  {
    const uint64_t at = writeIndex;
    if (at >= maxRecordFrames || at >= left.size() || at >= right.size())
    {
      StopRecording();
      return;
    }
    StoreSampleFrame(left, at, l);
    StoreSampleFrame(right, at, r);
    writeIndex = at + 1;
    if (at + 1 > length)
      length = at + 1;
    if (overview)
      overview->Record(left.data(), length, at);
    return;
  }

  uint64_t loop = std::min<uint64_t>({loopLength, left.size(), right.size()});
  if (loop == 0)
    return;
  uint64_t head = writeIndex;
  // The head stands at the end of a loop that grows to a longer length asked of it, until frames past the end are
  // committed: the frame is lost rather than written over the loop's start.
  if (head >= loop && LongerLengthAsked())
  {
    if (!GrowOverCommittedFrames())
      return;
    loop = std::min<uint64_t>({loopLength, left.size(), right.size()});
  }
  const uint64_t i = head < loop ? head : 0;
  // The old audio ahead of the head is zeroed before the loop mixes over it.
  while (i >= mCleanFrames)
    ZeroStaleFrames();
  float a = feedback * left[i] + l;
  float b = feedback * right[i] + r;
  if (!std::isfinite(a))
    a = 0.0f;
  if (!std::isfinite(b))
    b = 0.0f;

  float gain = 1.0f;
  const uint64_t fade = fadeLength;
  if (fade > 0 && loop >= 2 * fade)
  {
    constexpr float kHalfPi = 1.5707964f;
    if (i < fade)
      gain = std::sin(static_cast<float>(i + 1) / static_cast<float>(fade) * kHalfPi);
    // The end of a loop that grows is not its seam.
    else if (i >= loop - fade && !LongerLengthAsked())
      gain = std::sin(static_cast<float>(loop - i) / static_cast<float>(fade) * kHalfPi);
  }

  // Bounded by the storage, not only by seamLength, so no order of length changes can index past the ring.
  const uint64_t seam = std::min<uint64_t>({seamLength, historyCapacity, history.left.size(), history.right.size()});
  if (seam > 0)
  {
    if (historyPos >= seam)
      historyPos = 0;
    history.left[historyPos] = left[i];
    history.right[historyPos] = right[i];
    historyPos = historyPos + 1 == seam ? 0 : historyPos + 1;
    historyCount = std::min(historyCount + 1, seam);
  }

  StoreSampleFrame(left, i, std::clamp(gain * a, -4.0f, 4.0f));
  StoreSampleFrame(right, i, std::clamp(gain * b, -4.0f, 4.0f));
  if (overview)
    overview->Record(left.data(), loop, i);
  writeIndex = i + 1 == loop && !LongerLengthAsked() ? 0 : i + 1;
}

uint64_t SampleBuffer::GrowingLoopLength() const
{
  // One read: the audio thread may take the request meanwhile.
  const uint64_t asked = mRequestedLoopLength.load(std::memory_order_acquire);
  if (loopMode != 1 || asked == kNoLengthRequest)
    return 0;
  const uint64_t to = std::min<uint64_t>(asked, maxRecordFrames);
  return to > loopLength ? to : 0;
}

bool SampleBuffer::LongerLengthAsked() const
{
  const uint64_t asked = mRequestedLoopLength.load(std::memory_order_acquire);
  return asked != kNoLengthRequest && std::min(asked, maxRecordFrames) > loopLength;
}

bool SampleBuffer::GrowOverCommittedFrames()
{
  const uint64_t committed = std::min<uint64_t>({CommittedFrames(), left.size(), right.size()});
  uint64_t asked = mRequestedLoopLength.load(std::memory_order_acquire);
  if (asked == kNoLengthRequest || committed <= loopLength)
    return false;
  const uint64_t to = std::min({asked, maxRecordFrames, committed});
  if (to <= loopLength)
    return false;
  // Reached in full: the request is done, unless a newer one came meanwhile (taken at the next block).
  if (to == std::min(asked, maxRecordFrames))
    mRequestedLoopLength.compare_exchange_strong(asked, kNoLengthRequest, std::memory_order_acq_rel);
  SetLoopLength(to);
  return true;
}

void SampleBuffer::RequestLoopLength(uint64_t frames)
{
  mRequestedLoopLength.store(std::min(frames, kNoLengthRequest - 1), std::memory_order_release);
}

void SampleBuffer::RequestFeedback(float value)
{
  mRequestedFeedback.store(value, std::memory_order_relaxed);
  mFeedbackRequested.store(true, std::memory_order_release);
}

void SampleBuffer::ApplyLiveRequests(float engineRate)
{
  if (mFeedbackRequested.exchange(false, std::memory_order_acquire))
  {
    const float value = mRequestedFeedback.load(std::memory_order_relaxed);
    feedback = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 0.98f);
  }
  uint64_t frames = mRequestedLoopLength.load(std::memory_order_acquire);
  if (frames == kNoLengthRequest)
    return;
  const bool applies = loopMode == 1 && sampleRate == engineRate;
  // Readers would reach frames never touched: the loop grows over the frames committed so far, and the rest of the
  // request waits for the committer.
  if (applies && std::min(frames, maxRecordFrames) > std::max<uint64_t>(loopLength, CommittedFrames()))
  {
    GrowOverCommittedFrames();
    return;
  }
  // A newer request that came meanwhile is taken at the next block.
  if (!mRequestedLoopLength.compare_exchange_strong(frames, kNoLengthRequest, std::memory_order_acq_rel))
    return;
  if (applies)
    SetLoopLength(frames);
}

bool SampleBuffer::StartLoopLength(uint64_t frames)
{
  const uint64_t within = std::max<uint64_t>(CommittedFrames(), 1);
  SetLoopLength(std::min(frames, within));
  if (std::min(frames, maxRecordFrames) <= within)
    return true;
  uint64_t none = kNoLengthRequest;
  mRequestedLoopLength.compare_exchange_strong(none, std::min(frames, kNoLengthRequest - 1), std::memory_order_acq_rel);
  return false;
}

void SampleBuffer::SetLoopLength(uint64_t frames)
{
  mWrittenFrames = std::max<uint64_t>(mWrittenFrames, loopLength);
  loopLength = std::min(maxRecordFrames, frames);
  UpdateEdgeFadeLength();
  UpdateSeamCrossfade();
  if (loopLength == 0)
    writeIndex = 0;
  else if (writeIndex >= loopLength)
    writeIndex = writeIndex % loopLength;
}

int64_t SampleBuffer::AgeBehindHead(uint64_t index) const
{
  const uint64_t seam = activeSeamLength;
  const uint64_t loop = loopLength;
  if (seam == 0 || loop == 0)
    return -1;
  const uint64_t age = (writeIndex % loop + loop - index % loop) % loop;
  return age < seam ? static_cast<int64_t>(age) : -1;
}

float SampleBuffer::HistoryAge(uint64_t index) const
{
  const int64_t age = AgeBehindHead(index);
  if (age < 0)
    return -1.0f;
  return static_cast<float>(age) / static_cast<float>(activeSeamLength);
}

bool SampleBuffer::ReadHistoryFrame(uint64_t index, float& outLeft, float& outRight) const
{
  const int64_t signedAge = AgeBehindHead(index);
  if (signedAge < 0)
    return false;
  const auto age = static_cast<uint64_t>(signedAge);
  if (age == 0)
  {
    const uint64_t frame = index % loopLength;
    if (frame >= left.size() || frame >= right.size())
      return false;
    outLeft = left[frame];
    outRight = right[frame];
    return true;
  }
  const uint64_t ring = seamLength;
  if (ring == 0 || age - 1 >= ring || age - 1 >= historyCount)
    return false;
  const uint64_t slot = (historyPos + ring - age % ring) % ring;
  if (slot >= history.left.size() || slot >= history.right.size())
    return false;
  outLeft = history.left[slot];
  outRight = history.right[slot];
  return true;
}
