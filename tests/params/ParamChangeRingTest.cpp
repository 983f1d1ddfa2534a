// ParamChangeRing: order, wrap-around, overflow dropping the newest, and concurrent writers that never tear an
// entry.
#include "params/ParamChangeRing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>
#include <vector>

namespace
{
TEST(ParamChangeRingTest, KeepsOrderAcrossManyWraps)
{
  ParamChangeRing ring;
  int next = 0, expected = 0;
  for (int round = 0; round < 20; ++round)
  {
    for (int i = 0; i < 13; ++i, ++next)
      ASSERT_TRUE(ring.Push(next, next * 0.5));
    ring.Drain(
      [&](const ParamChange& change)
      {
        EXPECT_EQ(change.param, expected);
        EXPECT_EQ(change.value, expected * 0.5);
        ++expected;
      });
  }
  EXPECT_EQ(expected, next);
  ParamChange change;
  EXPECT_FALSE(ring.Pop(change));
}

TEST(ParamChangeRingTest, OverflowDropsTheNewestAndKeepsTheRest)
{
  ParamChangeRing ring;
  for (int i = 0; i < 32; ++i)
    ASSERT_TRUE(ring.Push(i, 0.));
  EXPECT_FALSE(ring.Push(100, 0.));
  EXPECT_FALSE(ring.Push(101, 0.));
  std::vector<int> seen;
  EXPECT_EQ(ring.Drain([&](const ParamChange& c) { seen.push_back(c.param); }), 32);
  ASSERT_EQ(seen.size(), 32u);
  for (int i = 0; i < 32; ++i)
    EXPECT_EQ(seen[static_cast<size_t>(i)], i);
  // Room again after the drain.
  EXPECT_TRUE(ring.Push(7, 1.));
}

TEST(ParamChangeRingTest, RejectsValuesThatCouldNotReachAParameter)
{
  ParamChangeRing ring;
  EXPECT_FALSE(ring.Push(3, std::numeric_limits<double>::quiet_NaN()));
  EXPECT_FALSE(ring.Push(3, std::numeric_limits<double>::infinity()));
  EXPECT_FALSE(ring.Push(-1, 0.5));
  ParamChange change;
  EXPECT_FALSE(ring.Pop(change));
}

// Each writer encodes its id and a running count into both fields, so a torn or overwritten entry shows up as a
// mismatch; every accepted entry must arrive exactly once and in its writer's order.
TEST(ParamChangeRingTest, ConcurrentWritersNeverTearAnEntry)
{
  constexpr int kWriters = 4;
  constexpr int kPerWriter = 20000;
  ParamChangeRing ring;
  std::atomic<int> accepted{0};
  std::atomic<int> writersDone{0};

  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w)
  {
    writers.emplace_back(
      [&, w]
      {
        for (int n = 0; n < kPerWriter; ++n)
        {
          const int param = w * 1000000 + n;
          if (ring.Push(param, param * 2.0 + 1.0))
            ++accepted;
        }
        ++writersDone;
      });
  }

  std::vector<int> lastSeen(kWriters, -1);
  int received = 0, torn = 0, outOfOrder = 0;
  const auto check = [&](const ParamChange& c)
  {
    ++received;
    if (c.value != c.param * 2.0 + 1.0)
      ++torn;
    const int w = c.param / 1000000, n = c.param % 1000000;
    if (w < 0 || w >= kWriters || n <= lastSeen[static_cast<size_t>(w)])
      ++outOfOrder;
    else
      lastSeen[static_cast<size_t>(w)] = n;
  };
  while (writersDone.load() < kWriters)
    ring.Drain(check);
  for (auto& t : writers)
    t.join();
  ring.Drain(check);

  EXPECT_EQ(torn, 0);
  EXPECT_EQ(outOfOrder, 0);
  EXPECT_EQ(received, accepted.load());
  EXPECT_GT(received, 0);
}
}  // namespace
