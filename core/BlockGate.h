// Who may change the layers' sample memory outside the swap lock's hand-over: the audio block while it runs, or,
// only when no block has run for a while (the host is not processing), another thread that clears or restores it.
#pragma once

#include "core/SteadyNow.h"

#include <atomic>
#include <cstdint>
#include <limits>

class BlockGate
{
public:
  // Audio thread, at the start of a block. False only while another thread holds the gate, which it takes only
  // after a pause in processing: the block then stays silent, right where the silence of the pause ends.
  bool EnterBlock()
  {
    uint32_t expected = kFree;
    return mState.compare_exchange_strong(expected, kBlock, std::memory_order_acquire, std::memory_order_relaxed);
  }
  // Audio thread, when the entered block is done; nowNs is a steady clock reading.
  void LeaveBlock(int64_t nowNs)
  {
    mLastBlockEndNs.store(nowNs, std::memory_order_relaxed);
    mState.store(kFree, std::memory_order_release);
  }

  // Any other thread, never waiting: true when no block runs and none ended later than quietNs before nowNs (a
  // block that ended after nowNs counts too); the caller then stands in for the audio thread until LeaveOffBlock.
  bool TryEnterOffBlock(int64_t nowNs, int64_t quietNs)
  {
    uint32_t expected = kFree;
    // Sequentially consistent, like a save pin's count and its look at the gate: a writer in place takes the gate
    // then reads the count, a pin counts then reads the gate, and only one total order of the four keeps both from
    // missing the other. With acquire alone a weakly ordered CPU may read the count before the gate shows taken,
    // and a save would copy buffers while they are written.
    if (!mState.compare_exchange_strong(expected, kOffBlock, std::memory_order_seq_cst, std::memory_order_relaxed))
      return false;
    const int64_t lastEnd = mLastBlockEndNs.load(std::memory_order_relaxed);
    if (lastEnd != kNever && nowNs - lastEnd < quietNs)
    {
      mState.store(kFree, std::memory_order_release);
      return false;
    }
    return true;
  }
  // Ends a hold TryEnterOffBlock took, or one the audio thread took between blocks (EnterBlock) that is no block:
  // the time of the last block stays.
  void LeaveOffBlock() { mState.store(kFree, std::memory_order_release); }
  // Any thread: another thread stands in for the audio block right now.
  bool OffBlockHeld() const { return mState.load() == kOffBlock; }
  // Any thread: when the last block ended (steady clock ns), a value that changes with every block.
  int64_t LastBlockEndNs() const { return mLastBlockEndNs.load(std::memory_order_relaxed); }

private:
  static constexpr uint32_t kFree = 0;
  static constexpr uint32_t kBlock = 1;
  static constexpr uint32_t kOffBlock = 2;
  static constexpr int64_t kNever = std::numeric_limits<int64_t>::min();

  std::atomic<uint32_t> mState{kFree};
  std::atomic<int64_t> mLastBlockEndNs{kNever};
};
