// BlockGate: blocks and off-block holders exclude each other, and another thread stands in only after a pause.
#include "core/BlockGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
constexpr int64_t kQuiet = 1000;

TEST(BlockGateTest, AnotherThreadGetsInOnlyAfterAPauseAndThenKeepsBlocksOut)
{
  BlockGate gate;
  ASSERT_TRUE(gate.TryEnterOffBlock(0, kQuiet)) << "before any block";
  EXPECT_FALSE(gate.EnterBlock()) << "the block is turned away while the other thread stands in";
  gate.LeaveOffBlock();

  ASSERT_TRUE(gate.EnterBlock());
  EXPECT_FALSE(gate.TryEnterOffBlock(1'000'000, kQuiet)) << "a block runs";
  gate.LeaveBlock(5000);
  // Requests from before the block ended to long after: only a pause of at least kQuiet lets the other thread in.
  for (const auto& [now, admitted] :
       {std::pair{4000, false}, {5000, false}, {5999, false}, {6000, true}, {900'000, true}})
  {
    const bool in = gate.TryEnterOffBlock(now, kQuiet);
    EXPECT_EQ(in, admitted) << now;
    if (in)
      gate.LeaveOffBlock();
  }
  EXPECT_TRUE(gate.EnterBlock());
}

TEST(BlockGateTest, ConcurrentBlocksAndOffBlockHoldersNeverOverlap)
{
  BlockGate gate;
  int shared = 0;  // plain: written only inside the gate, so ThreadSanitizer sees any overlap
  std::atomic<bool> stop{false};
  std::atomic<int> standIns{0};
  std::thread other(
    [&]
    {
      while (!stop.load())
        if (gate.TryEnterOffBlock(SteadyNowNs(), 0))
        {
          ++shared;
          standIns.fetch_add(1);
          gate.LeaveOffBlock();
        }
    });
  int blocks = 0;
  for (int i = 0; i < 200000; ++i)
    if (gate.EnterBlock())
    {
      ++shared;
      ++blocks;
      gate.LeaveBlock(SteadyNowNs());
    }
  stop = true;
  other.join();
  EXPECT_EQ(shared, blocks + standIns.load());
}
}  // namespace
