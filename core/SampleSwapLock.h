// Reader/writer word guarding the layers' sample data: any thread holds it shared (and may nest), only the audio
// thread tries it exclusively, once per block and without ever waiting. What it guards is listed where the
// sample slots declare it (SampleSlots::Lock()).
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

class SampleSwapLock
{
public:
  // Low 31 bits count readers; the top bit marks the audio thread's exclusive hold.
  static constexpr uint32_t kWriterBit = 0x80000000u;

  // Any thread except while it holds the lock exclusively. Yields while the writer holds it (or the reader
  // count is saturated); the writer's hold is a few pointer swaps, so this never yields for long.
  void LockShared()
  {
    uint32_t word = mWord.load(std::memory_order_relaxed);
    for (;;)
    {
      if (word >= 0x7FFFFFFFu)
      {
        std::this_thread::yield();
        word = mWord.load(std::memory_order_relaxed);
        continue;
      }
      if (mWord.compare_exchange_weak(word, word + 1, std::memory_order_acquire, std::memory_order_relaxed))
        return;
    }
  }
  void UnlockShared() { mWord.fetch_sub(1, std::memory_order_release); }

  // Audio thread: one compare-and-swap from "free" to "writer"; false when any reader holds the lock.
  bool TryLockExclusive()
  {
    uint32_t expected = 0;
    return mWord.compare_exchange_strong(expected, kWriterBit, std::memory_order_acquire, std::memory_order_relaxed);
  }
  void UnlockExclusive() { mWord.store(0, std::memory_order_release); }

  // A shared hold for the enclosing scope.
  class SharedHold
  {
  public:
    explicit SharedHold(SampleSwapLock& lock) : mLock(lock) { mLock.LockShared(); }
    ~SharedHold() { mLock.UnlockShared(); }
    SharedHold(const SharedHold&) = delete;
    SharedHold& operator=(const SharedHold&) = delete;

  private:
    SampleSwapLock& mLock;
  };

private:
  std::atomic<uint32_t> mWord{0};
};
