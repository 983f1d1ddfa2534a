// Per parameter, the moves of the plug-in's own (a controller or MIDI learn turning it) that the host has not yet
// been told of: when the last one came, on a clock of processed audio frames, whether it came on the host's timeline
// (MIDI the host plays), and the value the host held before them. Any thread moves and reads without locking or allocating; one thread at a time (the one that owns the audio
// side) advances the clock and settles.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>

namespace iplug
{
class ParamMotions
{
public:
  // Sized once, off the audio thread.
  explicit ParamMotions(int count)
    : mCount(count > 0 ? count : 0),
      mLastMove(std::make_unique<std::atomic<int64_t>[]>(static_cast<size_t>(mCount))),
      mHostHeld(std::make_unique<std::atomic<double>[]>(static_cast<size_t>(mCount))),
      mOnTimeline(std::make_unique<std::atomic<bool>[]>(static_cast<size_t>(mCount)))
  {
    for (int i = 0; i < mCount; ++i)
      mLastMove[static_cast<size_t>(i)].store(kSettled, std::memory_order_relaxed);
  }

  // Any thread: a move of the parameter; heldIfSettled is what the host holds of it while its moves are settled (what
  // it was told last), kept when its moves set off. Settled or not is decided in the same step that marks the move, so
  // moves settling meanwhile never leave the host holding what it held before them.
  void Move(int paramIdx, double heldIfSettled, bool onTimeline)
  {
    if (paramIdx < 0 || paramIdx >= mCount)
      return;
    const size_t i = static_cast<size_t>(paramIdx);
    mOnTimeline[i].store(onTimeline, std::memory_order_relaxed);
    const int64_t now = mClock.load(std::memory_order_relaxed);
    int64_t last = mLastMove[i].load(std::memory_order_acquire);
    do
    {
      if (last == kSettled)
        mHostHeld[i].store(heldIfSettled, std::memory_order_relaxed);
    } while (!mLastMove[i].compare_exchange_weak(last, now, std::memory_order_release, std::memory_order_acquire));
  }
  // Any thread: the parameter took a value the host knows (its own, or one it was told): its moves are over.
  void End(int paramIdx)
  {
    if (paramIdx >= 0 && paramIdx < mCount)
      mLastMove[static_cast<size_t>(paramIdx)].store(kSettled, std::memory_order_release);
  }
  // Any thread: moves of the parameter wait to settle; HostHeld is then what the host still holds of it.
  bool Unsettled(int paramIdx) const
  {
    return paramIdx >= 0 && paramIdx < mCount &&
           mLastMove[static_cast<size_t>(paramIdx)].load(std::memory_order_acquire) != kSettled;
  }
  double HostHeld(int paramIdx) const
  {
    return mHostHeld[static_cast<size_t>(paramIdx)].load(std::memory_order_relaxed);
  }

  // The owning thread: frames of audio were processed (or stood in for).
  void Advance(int64_t frames)
  {
    mClock.store(mClock.load(std::memory_order_relaxed) + frames, std::memory_order_relaxed);
  }
  // The owning thread: hands each parameter whose last move came at least spanFrames ago to settled(paramIdx), once;
  // moves on the host's timeline only with timelineToo (what the host plays goes on when its blocks do).
  template <class Settled> void Settle(int64_t spanFrames, bool timelineToo, Settled&& settled)
  {
    const int64_t now = mClock.load(std::memory_order_relaxed);
    for (int p = 0; p < mCount; ++p)
    {
      std::atomic<int64_t>& last = mLastMove[static_cast<size_t>(p)];
      int64_t at = last.load(std::memory_order_acquire);
      if (!timelineToo && mOnTimeline[static_cast<size_t>(p)].load(std::memory_order_relaxed))
        continue;
      // A move that comes meanwhile keeps it unsettled.
      if (at != kSettled && now - at >= spanFrames && last.compare_exchange_strong(at, kSettled))
        settled(p);
    }
  }

private:
  static constexpr int64_t kSettled = std::numeric_limits<int64_t>::min();
  const int mCount;
  std::atomic<int64_t> mClock{0};
  std::unique_ptr<std::atomic<int64_t>[]> mLastMove;
  std::unique_ptr<std::atomic<double>[]> mHostHeld;
  std::unique_ptr<std::atomic<bool>[]> mOnTimeline;
};
}  // namespace iplug
