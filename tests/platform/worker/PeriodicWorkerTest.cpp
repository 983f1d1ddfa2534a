// A periodic worker: start, repeated start, stop, busy and idle pauses, a task that stops itself, and a task
// that throws.
#include "platform/worker/PeriodicWorker.h"
#include "tests/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;

TEST(PeriodicWorker, StartRunsUntilStopAndASecondStartIsIgnored)
{
  PeriodicWorker worker{"Test"};
  std::atomic<int> first{0};
  std::atomic<int> second{0};
  ASSERT_TRUE(worker.start([&] { return ++first > 0; }, 1, 1));
  EXPECT_TRUE(worker.start([&] { return ++second > 0; }, 1, 1));
  EXPECT_TRUE(WaitUntil([&] { return first.load() >= 3; }));
  worker.stop();
  const int after = first.load();
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(first.load(), after) << "no task runs after stop returned";
  EXPECT_EQ(second.load(), 0);

  ASSERT_TRUE(worker.start([&] { return ++second > 0; }, 0, 0));
  EXPECT_TRUE(WaitUntil([&] { return second.load() >= 1; }));
}

TEST(PeriodicWorker, AnIdleRunTakesTheLongPause)
{
  std::atomic<int> busyRuns{0};
  std::atomic<int> idleRuns{0};
  PeriodicWorker busy{"Test"};
  PeriodicWorker idle{"Test"};
  ASSERT_TRUE(busy.start([&] { return ++busyRuns > 0; }, 1, 60'000));
  ASSERT_TRUE(idle.start([&] { return ++idleRuns < 0; }, 1, 60'000));
  ASSERT_TRUE(WaitUntil([&] { return idleRuns.load() == 1; }));
  EXPECT_TRUE(WaitUntil([&] { return busyRuns.load() >= 5; }));
  EXPECT_EQ(idleRuns.load(), 1);
}

TEST(PeriodicWorker, ConcurrentStopEndsALongPauseAtOnce)
{
  PeriodicWorker worker{"Test"};
  std::atomic<int> runs{0};
  ASSERT_TRUE(worker.start([&] { return ++runs < 0; }, 1, 60'000));
  ASSERT_TRUE(WaitUntil([&] { return runs.load() == 1; }));
  const auto t = std::chrono::steady_clock::now();
  worker.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - t, 2000ms);
  EXPECT_EQ(runs.load(), 1);
}

// A wake from another thread ends the long pause at once, and one that comes while the task runs brings another turn.
TEST(PeriodicWorker, ConcurrentWakeEndsALongPause)
{
  PeriodicWorker worker{"Test"};
  std::atomic<int> runs{0};
  std::atomic<bool> wakeDuringRun{false};
  ASSERT_TRUE(worker.start(
    [&]
    {
      if (wakeDuringRun.exchange(false))
        worker.wake();
      return ++runs < 0;
    },
    1, 60'000));
  ASSERT_TRUE(WaitUntil([&] { return runs.load() == 1; }));
  std::thread waker([&] { worker.wake(); });
  waker.join();
  EXPECT_TRUE(WaitUntil([&] { return runs.load() == 2; }));
  wakeDuringRun.store(true);
  worker.wake();
  EXPECT_TRUE(WaitUntil([&] { return runs.load() == 4; }));
  worker.stop();
  EXPECT_EQ(runs.load(), 4);
}

// Wakes raised while the worker is stopped, before its first start and between a stop and the next, are served by
// the first turn of the start that follows; the first wake after that turn ends the long pause at once.
TEST(PeriodicWorker, ConcurrentWakesWhileStoppedLeaveTheNextWakeHeard)
{
  PeriodicWorker worker{"Test"};
  std::atomic<int> runs{0};
  const auto idleTask = [&] { return ++runs < 0; };
  for (int wakesWhileStopped : {1, 2})
  {
    for (int i = 0; i < wakesWhileStopped; ++i)
      worker.wake();
    const int before = runs.load();
    ASSERT_TRUE(worker.start(idleTask, 1, 3'600'000));
    ASSERT_TRUE(WaitUntil([&] { return runs.load() == before + 1; }));
    std::thread waker([&] { worker.wake(); });
    waker.join();
    EXPECT_TRUE(WaitUntil([&] { return runs.load() == before + 2; }, kWorkerLimit)) << wakesWhileStopped;
    worker.stop();
  }
}

TEST(PeriodicWorker, ATaskMayStopItsOwnWorker)
{
  PeriodicWorker worker{"Test"};
  std::atomic<int> runs{0};
  ASSERT_TRUE(worker.start(
    [&]
    {
      if (++runs == 3)
        worker.stop();
      return true;
    },
    0, 0));
  EXPECT_TRUE(WaitUntil([&] { return !worker.running(); }));
  std::this_thread::sleep_for(10ms);
  EXPECT_EQ(runs.load(), 3);
  // The owner can start it again; the finished thread is joined first.
  ASSERT_TRUE(worker.start([&] { return ++runs > 0; }, 0, 0));
  EXPECT_TRUE(WaitUntil([&] { return runs.load() > 3; }));
}

TEST(PeriodicWorker, AThrowingTaskIsReportedOnceAndKeepsTicking)
{
  testing::internal::CaptureStderr();
  std::atomic<int> runs{0};
  {
    PeriodicWorker worker{"Test"};
    ASSERT_TRUE(worker.start(
      [&]() -> bool
      {
        ++runs;
        throw std::runtime_error("device gone");
      },
      0, 60'000));
    EXPECT_TRUE(WaitUntil([&] { return runs.load() >= 5; }));
  }
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[Test] "), std::string::npos) << log;
  EXPECT_NE(log.find("device gone"), std::string::npos);
  EXPECT_EQ(log.find("device gone"), log.rfind("device gone")) << log;
}
