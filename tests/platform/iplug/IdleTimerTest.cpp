// The thread idle timer: ticks arrive, and after Stop (or destruction) none reaches the plug-in.
#include "platform/iplug/IdleTimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace
{
// Runs a 1 ms thread timer whose callback bumps an atomic counter, and checks that no tick follows
// Stop, whether Stop comes from the owning thread or from inside the callback.
struct Counter
{
  std::atomic<int> ticks{0};
  std::atomic<bool> destroyed{false};
};

TEST(IdleTimerTest, ConcurrentTicksStopBeforeTheirTargetIsDestroyed)
{
  for (int round = 0; round < 20; ++round)
  {
    auto target = std::make_unique<Counter>();
    {
      iplug::ThreadIdleTimer timer;
      // The callback keeps a raw pointer to target, so the timer has to be stopped before target
      // is reset below.
      timer.Start([t = target.get()] { ++t->ticks; }, std::chrono::milliseconds(1));
      EXPECT_TRUE(timer.IsRunning());
      while (target->ticks.load() < 2)
        std::this_thread::yield();
      timer.Stop();
      EXPECT_FALSE(timer.IsRunning());
      const int ticks = target->ticks.load();
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
      EXPECT_EQ(target->ticks.load(), ticks);
    }
    target.reset();
  }
}

TEST(IdleTimerTest, ConcurrentStopFromInsideATickEndsTheTicking)
{
  iplug::ThreadIdleTimer timer;
  std::atomic<int> ticks{0};
  timer.Start(
    [&]
    {
      ++ticks;
      // Stop is called from the very callback the timer is running, so it must return without
      // waiting for that callback to end.
      timer.Stop();
    },
    std::chrono::milliseconds(1));
  while (ticks.load() == 0)
    std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(ticks.load(), 1);
  EXPECT_FALSE(timer.IsRunning());

  // It can be started again afterwards.
  std::atomic<int> again{0};
  timer.Start([&] { ++again; }, std::chrono::milliseconds(1));
  while (again.load() == 0)
    std::this_thread::yield();
  timer.Stop();
  EXPECT_EQ(ticks.load(), 1);
}
}  // namespace
