// AudioSide: a hold takes the block gate and marks its thread as the engine's owner together and lets go of both on
// every exit; only a thread standing in for the block keeps host notices, each told once; save pins and in-place
// writers keep each other out.
#include "core/AudioSide.h"
#include "tests/core/PlugFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace
{
using HoldKind = AudioSide::Hold::Kind;

// Starts as true, so the callers' EXPECT_FALSE only passes if the thread really ran and stored its
// answer. Joining before the return lets a plain bool carry the result.
bool OwnedOnAnotherThread(const AudioSide& side)
{
  bool owned = true;
  std::thread([&] { owned = side.OwnedByCaller() || side.StandsInOnCaller(); }).join();
  return owned;
}

TEST(AudioSideTest, AHoldMarksItsThreadAsTheOwnerAndLetsGoOnEveryExit)
{
  PlugUnderTest p;
  AudioSide side(p.plug);
  {
    const AudioSide::Hold standIn(side, HoldKind::StandIn);
    ASSERT_TRUE(standIn.Held()) << "no block has run yet";
    EXPECT_TRUE(side.OwnedByCaller());
    EXPECT_TRUE(side.StandsInOnCaller());
    EXPECT_FALSE(OwnedOnAnotherThread(side));
    // The temporary hold is refused and destroyed within this one statement. The next check then
    // shows that the destructor of a refused hold does not clear the mark the outer hold has set.
    EXPECT_FALSE(AudioSide::Hold(side, HoldKind::Block).Held()) << "the block stays out while a thread stands in";
    EXPECT_TRUE(side.StandsInOnCaller()) << "a hold that was not taken changes nothing";
  }
  EXPECT_FALSE(side.OwnedByCaller());
  EXPECT_FALSE(side.StandsInOnCaller());

  // The exception leaves the inner scope before the handler runs, so the hold's destructor is what
  // lets go here, during unwinding.
  try
  {
    const AudioSide::Hold block(side, HoldKind::Block);
    ASSERT_TRUE(block.Held());
    EXPECT_TRUE(side.OwnedByCaller());
    EXPECT_FALSE(side.StandsInOnCaller()) << "the block is no stand-in";
    throw std::runtime_error("the block failed");
  }
  catch (const std::runtime_error&)
  {
  }
  EXPECT_FALSE(side.OwnedByCaller());
  // Refused because of the pause rule, not because the gate stayed shut: the next line takes a
  // block hold at once.
  EXPECT_FALSE(AudioSide::Hold(side, HoldKind::StandIn).Held()) << "a block has just ended";
  EXPECT_TRUE(AudioSide::Hold(side, HoldKind::Block).Held()) << "the block that ended by an exception let go";

  {
    const AudioSide::OwnerScope owner(side);
    EXPECT_TRUE(side.OwnedByCaller());
    EXPECT_FALSE(side.StandsInOnCaller());
    EXPECT_FALSE(OwnedOnAnotherThread(side));
  }
  EXPECT_FALSE(side.OwnedByCaller());
}

TEST(AudioSideTest, OnlyAStandInKeepsHostNoticesAndEachIsToldOnce)
{
  PlugUnderTest p;
  AudioSide side(p.plug);
  EXPECT_FALSE(side.KeepHostNotice(kV1Pan)) << "a thread that does not stand in tells the host itself";
  {
    const AudioSide::Hold standIn(side, HoldKind::StandIn);
    ASSERT_TRUE(standIn.Held());
    EXPECT_TRUE(side.KeepHostNotice(kV1Pan));
    EXPECT_TRUE(side.KeepHostNotice(kGlobalPlay));
    EXPECT_TRUE(side.KeepHostNotice(kV1Pan));
    // The first index below and the first above the valid range 0 to kNumParams - 1: neither is
    // kept, even while standing in.
    EXPECT_FALSE(side.KeepHostNotice(-1));
    EXPECT_FALSE(side.KeepHostNotice(kNumParams));
    bool keptElsewhere = true;
    std::thread([&] { keptElsewhere = side.KeepHostNotice(kV2Pan); }).join();
    EXPECT_FALSE(keptElsewhere) << "another thread meanwhile tells the host itself";
  }
  std::vector<int> told;
  side.TakeKeptHostNotices([&](int paramIdx) { told.push_back(paramIdx); });
  // kV1Pan was kept twice and is told once. Notices come in rising index order, not in the order
  // they were kept; min and max spare the test from knowing which index is lower.
  EXPECT_EQ(told, (std::vector<int>{std::min<int>(kV1Pan, kGlobalPlay), std::max<int>(kV1Pan, kGlobalPlay)}));
  told.clear();
  side.TakeKeptHostNotices([&](int paramIdx) { told.push_back(paramIdx); });
  EXPECT_TRUE(told.empty());
}

TEST(AudioSideTest, SavePinsAndInPlaceWritersKeepEachOtherOut)
{
  PlugUnderTest p;
  AudioSide side(p.plug);
  side.PinForSave();
  EXPECT_FALSE(AudioSide::Hold(side, HoldKind::StandInToWriteSamples).Held());
  EXPECT_TRUE(AudioSide::Hold(side, HoldKind::StandIn).Held()) << "a stand-in that writes no samples is let in";
  side.Unpin();
  {
    const AudioSide::Hold writer(side, HoldKind::StandInToWriteSamples);
    ASSERT_TRUE(writer.Held());
    bool pinned = true;
    // The attempt comes from another thread and returns false instead of waiting, unlike
    // PinForSave, so the join cannot hang on the writer.
    std::thread([&] { pinned = side.TryPinForRead(); }).join();
    EXPECT_FALSE(pinned);
  }
  ASSERT_TRUE(side.TryPinForRead());
  side.Unpin();
}

TEST(AudioSideTest, ConcurrentSavePinWaitsForAnInPlaceWriter)
{
  PlugUnderTest p;
  AudioSide side(p.plug);
  int samples = 0;  // plain: ThreadSanitizer sees a save that reads while the writer writes
  std::atomic<bool> pinned{false};
  // Declared outside the writer's scope because the join has to come after the hold ends. Joining
  // inside would deadlock: the save waits for the writer and the writer for the save.
  std::thread save;
  {
    const AudioSide::Hold writer(side, HoldKind::StandInToWriteSamples);
    ASSERT_TRUE(writer.Held());
    save = std::thread(
      [&]
      {
        side.PinForSave();
        pinned.store(true);
        EXPECT_EQ(samples, 1) << "the save reads what the writer left";
        side.Unpin();
      });
    // The sleep gives the save time to reach its pin. On a slow machine the thread may not have
    // got that far, but then pinned is still false and the check holds all the same.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(pinned.load()) << "the save waits while the writer holds the audio side";
    // Written while the hold still stands; its release at the end of the scope is what lets the
    // save go on and read 1.
    samples = 1;
  }
  save.join();
  EXPECT_TRUE(pinned.load());
}
}  // namespace
