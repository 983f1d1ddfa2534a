// Building, extending and clearing a waveform overview.
#include "storage/WaveformOverview.h"

namespace
{
uint64_t EntriesFor(uint64_t frames, uint64_t span) { return (frames + span - 1) / span; }
}  // namespace

WaveformOverview::WaveformOverview(uint64_t capacity)
  : mCapacity(capacity), mKept(size_t(std::min(capacity, kKeptFrames)))
{
  for (int level = 0; level < kLevels; ++level)
    mLevels[size_t(level)] = Level(size_t(2 * EntriesFor(capacity, Span(level))));
}

bool WaveformOverview::Commit(uint64_t from, uint64_t to, bool shared)
{
  to = std::min(to, mCapacity);
  if (from >= to)
    return true;
  bool committed = true;
  const auto commit = [&](float* values, size_t count)
  {
    if (shared)
      committed = PrefaultMemory(values, count) && committed;
    else
      CommitMemory(values, count);
  };
  if (from < mKept.size())
    commit(mKept.data() + from, size_t(std::min<uint64_t>(to, mKept.size()) - from));
  for (int level = 0; level < kLevels; ++level)
  {
    Level& entries = mLevels[size_t(level)];
    // The entry that holds frame `from` also holds frames before it, which the writer may be reading: it was
    // committed with them.
    const uint64_t first = 2 * EntriesFor(from, Span(level));
    const uint64_t end = std::min<uint64_t>(2 * EntriesFor(to, Span(level)), entries.size());
    if (first < end)
      commit(entries.data() + first, size_t(end - first));
  }
  return committed;
}

void WaveformOverview::Build(const float* left, uint64_t count)
{
  count = left == nullptr ? 0 : std::min(count, mCapacity);
  std::copy_n(left, std::min<uint64_t>(count, mKept.size()), mKept.begin());
  Level& first = mLevels[0];
  const uint64_t span = Span(0);
  for (uint64_t e = 0; e < EntriesFor(count, span); ++e)
  {
    const float* frame = left + e * span;
    const float* end = left + std::min(count, (e + 1) * span);
    const auto [low, high] = std::minmax_element(frame, end);
    first[2 * e] = *low;
    first[2 * e + 1] = *high;
  }
  uint64_t entries = EntriesFor(count, span);
  for (int level = 1; level < kLevels; ++level)
  {
    const Level& below = mLevels[size_t(level - 1)];
    Level& here = mLevels[size_t(level)];
    const uint64_t above = EntriesFor(entries, kRatio);
    for (uint64_t e = 0; e < above; ++e)
    {
      float low = below[2 * e * kRatio], high = below[2 * e * kRatio + 1];
      for (uint64_t c = e * kRatio + 1; c < std::min(entries, (e + 1) * kRatio); ++c)
      {
        low = std::min(low, below[2 * c]);
        high = std::max(high, below[2 * c + 1]);
      }
      here[2 * e] = low;
      here[2 * e + 1] = high;
    }
    entries = above;
  }
  mWritten = std::max(mWritten, count);
}

void WaveformOverview::Record(const float* left, uint64_t end, uint64_t index)
{
  end = std::min(end, mCapacity);
  if (index >= end)
    return;
  if (index < mKept.size())
    Store(mKept[index], left[index]);
  uint64_t e = index / Span(0);
  // A span written for the first time joins the entries above it even where it leaves its own entry as it was.
  const bool joins = e * Span(0) >= mWritten;
  mWritten = std::max(mWritten, index + 1);
  // The writer is the only one that stores, so its own plain reads see its last stores.
  const auto [low, high] = std::minmax_element(left + e * Span(0), left + std::min(end, (e + 1) * Span(0)));
  float newLow = *low, newHigh = *high;
  uint64_t below = EntriesFor(end, Span(0));
  for (int level = 0;; ++level)
  {
    Level& entries = mLevels[size_t(level)];
    if (!joins && entries[2 * e] == newLow && entries[2 * e + 1] == newHigh)
      return;
    Store(entries[2 * e], newLow);
    Store(entries[2 * e + 1], newHigh);
    if (level + 1 == kLevels)
      return;
    // The entry above from its children that hold audio.
    const uint64_t parent = e / kRatio;
    const uint64_t last = std::min(below, (parent + 1) * kRatio);
    newLow = entries[2 * parent * kRatio];
    newHigh = entries[2 * parent * kRatio + 1];
    for (uint64_t c = parent * kRatio + 1; c < last; ++c)
    {
      newLow = std::min(newLow, entries[2 * c]);
      newHigh = std::max(newHigh, entries[2 * c + 1]);
    }
    e = parent;
    below = EntriesFor(below, kRatio);
  }
}

void WaveformOverview::Clear()
{
  const uint64_t written = std::min(mWritten, mCapacity);
  for (uint64_t i = 0; i < std::min<uint64_t>(written, mKept.size()); ++i)
    Store(mKept[i], 0.0f);
  for (int level = 0; level < kLevels; ++level)
  {
    Level& entries = mLevels[size_t(level)];
    for (uint64_t i = 0; i < 2 * EntriesFor(written, Span(level)); ++i)
      Store(entries[i], 0.0f);
  }
  mWritten = 0;
}

void WaveformOverview::Forget(const float* left, uint64_t from, uint64_t to)
{
  to = std::min(to, mCapacity);
  if (from >= to)
    return;
  for (uint64_t i = from; i < std::min<uint64_t>(to, mKept.size()); ++i)
    Store(mKept[i], 0.0f);
  // Per level, in units of the level below (frames for level 0): the entries that reach into touched..touchedEnd
  // change; those wholly inside silent..silentEnd become silence, the others are summarised again, level 0 from the
  // frames and the others from the level below, already mended.
  uint64_t touched = from, touchedEnd = to, silent = from, silentEnd = to;
  uint64_t units = mCapacity;
  for (int level = 0; level < kLevels; ++level)
  {
    Level& entries = mLevels[size_t(level)];
    const Level* below = level == 0 ? nullptr : &mLevels[size_t(level - 1)];
    const uint64_t span = level == 0 ? Span(0) : kRatio;
    const uint64_t begin = touched / span, end = EntriesFor(touchedEnd, span);
    for (uint64_t e = begin; e < end; ++e)
    {
      const uint64_t lo = e * span, hi = std::min(units, (e + 1) * span);
      float low = 0.0f, high = 0.0f;
      if (lo < silent || hi > silentEnd)
      {
        if (below == nullptr)
        {
          const auto [l, h] = std::minmax_element(left + lo, left + hi);
          low = *l;
          high = *h;
        }
        else
        {
          low = (*below)[2 * lo];
          high = (*below)[2 * lo + 1];
          for (uint64_t c = lo + 1; c < hi; ++c)
          {
            low = std::min(low, (*below)[2 * c]);
            high = std::max(high, (*below)[2 * c + 1]);
          }
        }
      }
      Store(entries[2 * e], low);
      Store(entries[2 * e + 1], high);
    }
    touched = begin;
    touchedEnd = end;
    silent = EntriesFor(silent, span);
    silentEnd /= span;
    units = EntriesFor(units, span);
  }
}
