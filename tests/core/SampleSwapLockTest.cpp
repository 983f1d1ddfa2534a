// SampleSwapLock: nested shared holds, the audio thread's non-waiting exclusive try, and readers never seeing a
// half-swapped buffer.
#include "core/SampleSwapLock.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{
TEST(SampleSwapLockTest, SharedHoldsNestAndBlockTheExclusiveTry)
{
  SampleSwapLock lock;
  {
    SampleSwapLock::SharedHold outer(lock);
    {
      SampleSwapLock::SharedHold inner(lock);
      EXPECT_FALSE(lock.TryLockExclusive());
    }
    EXPECT_FALSE(lock.TryLockExclusive());
  }
  ASSERT_TRUE(lock.TryLockExclusive());
  EXPECT_FALSE(lock.TryLockExclusive());
  lock.UnlockExclusive();
  EXPECT_TRUE(lock.TryLockExclusive());
  lock.UnlockExclusive();
}

TEST(SampleSwapLockTest, ConcurrentReaderWaitsForTheWriterToRelease)
{
  SampleSwapLock lock;
  ASSERT_TRUE(lock.TryLockExclusive());
  std::atomic<bool> entered{false};
  std::thread reader(
    [&]
    {
      SampleSwapLock::SharedHold hold(lock);
      entered = true;
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(entered.load());
  lock.UnlockExclusive();
  reader.join();
  EXPECT_TRUE(entered.load());
}

// Readers check that the guarded block is never seen half-written; the audio thread swaps it whenever its one
// try wins. ThreadSanitizer in CI checks that the plain reads and writes are ordered by the lock.
TEST(SampleSwapLockTest, ConcurrentReadersAgainstAudioThreadTryLoop)
{
  SampleSwapLock lock;
  std::array<int, 256> guarded{};
  std::atomic<bool> stop{false};
  std::atomic<int> tornViews{0};
  std::atomic<long> readerHolds{0};

  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r)
  {
    readers.emplace_back(
      [&]
      {
        while (!stop.load(std::memory_order_relaxed))
        {
          {
            SampleSwapLock::SharedHold outer(lock);
            SampleSwapLock::SharedHold nested(lock);
            const int first = guarded[0];
            for (int v : guarded)
              if (v != first)
                ++tornViews;
            ++readerHolds;
          }
          // Real readers (parameter changes, idle ticks) leave gaps between their holds.
          std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
      });
  }

  int swaps = 0, misses = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((swaps < 100 || readerHolds.load() < 100) && std::chrono::steady_clock::now() < deadline)
  {
    if (lock.TryLockExclusive())
    {
      for (int& v : guarded)
        v = swaps + 1;
      ++swaps;
      lock.UnlockExclusive();
    }
    else
      ++misses;
    std::this_thread::yield();
  }
  stop = true;
  for (auto& t : readers)
    t.join();

  EXPECT_EQ(tornViews.load(), 0);
  EXPECT_GT(swaps, 0);
  EXPECT_GT(readerHolds.load(), 0);
  EXPECT_EQ(guarded[0], swaps);
  EXPECT_TRUE(lock.TryLockExclusive());  // every hold was released
}
}  // namespace
