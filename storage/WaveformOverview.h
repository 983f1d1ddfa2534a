// Peaks of a sample buffer's left channel at a few resolutions, for drawing: built where the audio arrives, kept up
// to date by a live take, read by the editor's waveform display. Plain storage with no other project type behind it.
#pragma once

#include "storage/SampleChannel.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

class WaveformOverview
{
public:
  // Level 0 keeps the minimum and maximum of every 16 frames, each further level of 16 entries of the one below.
  static constexpr int kLevels = 4;
  static constexpr uint64_t kRatio = 16;
  // Frames from the start kept as they are, so that views finer than level 0 (up to 256 frames a column over the
  // widest display) draw the frames themselves.
  static constexpr uint64_t kKeptFrames = uint64_t(1) << 19;

  struct Peak
  {
    float low = 0.0f;
    float high = 0.0f;
  };

  // Storage for a buffer of `capacity` frames, reading as silence; its memory is committed only where it is written.
  // Allocation failure throws.
  explicit WaveformOverview(uint64_t capacity);
  WaveformOverview(const WaveformOverview&) = delete;
  WaveformOverview& operator=(const WaveformOverview&) = delete;

  uint64_t Capacity() const { return mCapacity; }
  static constexpr uint64_t Span(int level)
  {
    uint64_t span = kRatio;
    for (int i = 0; i < level; ++i)
      span *= kRatio;
    return span;
  }

  // The thread that fills the buffer, before anyone else sees the overview: summarises frames 0..count of left
  // (at most the capacity); everything after them reads as silence.
  void Build(const float* left, uint64_t count);
  // The thread that writes the buffer in place (the audio thread, or one standing in for it), after each frame it
  // writes: left[index] changed, and left[0..end) holds the audio. The frame's span is summarised again from left,
  // and each level above from the entries below it, as long as that changes the entry. Allocates nothing; at most
  // 16 reads per level.
  void Record(const float* left, uint64_t end, uint64_t index);
  // The same thread: back to silence, at a cost in proportion to what was written since the last clear.
  void Clear();
  // The same thread, after it zeroed left[from..to): those frames read as silence again. The spans that reach past
  // either end are summarised again from left and the entries below them, so the cost follows to - from.
  void Forget(const float* left, uint64_t from, uint64_t to);

  // Off the audio thread: commits the storage that summarises frames from..to, so that Record, Forget and Clear
  // there take no page fault, by writing it (CommitMemory) before the overview is shared, or by having the kernel
  // map it (PrefaultMemory) once the audio thread may use it. What summarises frames before `from` as well counts as
  // committed with them: calls follow one another from where the last one ended, or from where Build's frames end.
  // False when shared memory could not be committed (see PrefaultMemory).
  bool Commit(uint64_t from, uint64_t to, bool shared);

  // Any thread: the lowest and highest frame of first..last (both within the capacity; none when empty). Exact
  // while the frames are kept; otherwise rounded out to level 0's spans.
  Peak Range(uint64_t first, uint64_t last) const
  {
    last = std::min(last, mCapacity);
    if (first >= last)
      return {};
    Accumulator peak;
    const uint64_t span = Span(0);
    if (last <= mKept.size())
    {
      // The partial spans at either end from the frames, whole spans from the levels.
      const uint64_t head = std::min(last, (first + span - 1) / span * span);
      for (uint64_t i = first; i < head; ++i)
        peak.Add(Load(mKept[i]));
      if (head == last)
        return peak.Get();
      const uint64_t tail = std::max(head, last / span * span);
      for (uint64_t i = tail; i < last; ++i)
        peak.Add(Load(mKept[i]));
      AddEntries(peak, head / span, tail / span);
      return peak.Get();
    }
    AddEntries(peak, first / span, (last + span - 1) / span);
    return peak.Get();
  }

private:
  // {minimum, maximum} per entry.
  using Level = std::vector<float, ZeroPageAllocator<float>>;

  struct Accumulator
  {
    float low = 0.0f, high = 0.0f;
    bool any = false;
    void Add(float v) { Add(v, v); }
    void Add(float lo, float hi)
    {
      low = any ? std::min(low, lo) : lo;
      high = any ? std::max(high, hi) : hi;
      any = true;
    }
    Peak Get() const { return {low, high}; }
  };

  // Written by the audio thread while a take runs and read by the UI thread meanwhile, so every access after the
  // build is atomic (relaxed: a reader may see a span half-way through its rewrite, which the next read mends).
  static float Load(const float& v)
  {
    return std::atomic_ref<float>(const_cast<float&>(v)).load(std::memory_order_relaxed);
  }
  static void Store(float& v, float x) { std::atomic_ref<float>(v).store(x, std::memory_order_relaxed); }

  // Level 0's entries from..to, each level taking the unaligned ends and handing the aligned middle to the next.
  void AddEntries(Accumulator& peak, uint64_t from, uint64_t to) const
  {
    for (int level = 0; level < kLevels && from < to; ++level)
    {
      const Level& entries = mLevels[size_t(level)];
      const bool top = level + 1 == kLevels;
      while (from < to && (top || from % kRatio != 0))
      {
        peak.Add(Load(entries[2 * from]), Load(entries[2 * from + 1]));
        ++from;
      }
      while (from < to && to % kRatio != 0)
      {
        --to;
        peak.Add(Load(entries[2 * to]), Load(entries[2 * to + 1]));
      }
      from /= kRatio;
      to /= kRatio;
    }
  }

  uint64_t mCapacity;
  Level mKept;
  std::array<Level, kLevels> mLevels;
  // Frames from the start that may differ from silence (the writer's own).
  uint64_t mWritten = 0;
};
