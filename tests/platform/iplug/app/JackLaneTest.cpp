// The lane of the host's JACK client opens and closes: one thread, one job at a time, each waited for a bounded
// time; one that overruns keeps the lane until it ends, and the jobs asked for meanwhile are refused, never run
// beside it.
#include "platform/iplug/app/JackLane.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace
{
using namespace std::chrono_literals;
using Outcome = iplug::JackLane::Outcome;

TEST(JackLaneConcurrent, JobsRunOneAtATimeOnOneThreadAndAnOverrunRefusesTheNextUntilItEnds)
{
  iplug::JackLane lane;
  std::thread::id first;
  ASSERT_EQ(lane.Run([&] { first = std::this_thread::get_id(); }, 5s), Outcome::kDone);
  EXPECT_NE(first, std::this_thread::get_id());

  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  const auto job = [&]
  {
    most = std::max(most.load(), ++inside);
    released.wait();
    --inside;
  };
  EXPECT_EQ(lane.Run(job, 20ms), Outcome::kLate);
  std::atomic<bool> ran{false};
  EXPECT_EQ(lane.Run([&] { ran = true; }, 20ms), Outcome::kRefused);
  release.set_value();
  // Once the overrun ends the lane takes jobs again, on the same thread.
  std::thread::id later;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  Outcome outcome = Outcome::kRefused;
  while (outcome == Outcome::kRefused && std::chrono::steady_clock::now() < deadline)
  {
    outcome = lane.Run([&] { later = std::this_thread::get_id(); }, 5s);
    if (outcome == Outcome::kRefused)
      std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(outcome, Outcome::kDone);
  EXPECT_EQ(later, first);
  EXPECT_FALSE(ran.load());
  EXPECT_EQ(most.load(), 1);
}

// A lane whose job never ends in time is let go at its destruction, not waited for without end.
TEST(JackLaneConcurrent, ALaneStuckInAJobIsLeftWithinItsStopLimit)
{
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  const auto start = std::chrono::steady_clock::now();
  {
    iplug::JackLane lane;
    EXPECT_EQ(lane.Run([released] { released.wait(); }, 10ms), Outcome::kLate);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, iplug::JackLane::kStopLimit + 2s);
  release->set_value();
}
}  // namespace
