// A state restore reaching the spectral stage: at once while audio is stopped, or at the audio thread's next block
// while blocks run, with saves made meanwhile seeing what it will leave.
#include "engine/spectral/SpectralProcessor.h"
#include "tests/engine/EngineRate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <numbers>
#include <thread>
#include <vector>

namespace
{
constexpr int kRestoreBlock = 256;

// Builds a state with exactly one filled slot, which lets a test recognise which restore arrived.
// The magnitudes repeat from 1 to 5 times the level, for 0.25 from 0.25 to 1.25. With held set,
// the snapshot and the freeze switch are stored together, so that the stage has a frame to hold.
std::unique_ptr<SpectralProcessor::StoredState> StoredWithSlot(int slot, float level, bool held)
{
  auto state = std::make_unique<SpectralProcessor::StoredState>();
  SpectralProcessor::CaptureSlot& c = state->captures[size_t(slot)];
  c.filled = true;
  for (int k = 0; k < SpectralProcessor::kBins; ++k)
  {
    c.magnitudes[size_t(k)] = level * float(1 + k % 5);
    c.phases[size_t(k)] = 0.01f * float(k);
  }
  c.fundamentalHz = 220.0f;
  state->hasSnapshot = held;
  state->snapshot.magnitudes = c.magnitudes;
  state->on = true;
  state->freeze = held;
  return state;
}

// One block of a 220 Hz tone through the stage, serving a staged restore first as the audio block does.
void Block(SpectralProcessor& p, float& phase)
{
  std::vector<float> left(kRestoreBlock), right(kRestoreBlock);
  for (int i = 0; i < kRestoreBlock; ++i, phase += 2.0f * std::numbers::pi_v<float> * 220.0f / kRate)
    left[size_t(i)] = right[size_t(i)] = 0.5f * std::sin(phase);
  p.ServeRestoreRequest();
  p.Process(left.data(), right.data(), kRestoreBlock, -1.0f);
}
}  // namespace

TEST(SpectralRestore, ARequestWaitsForTheNextBlockAndASaveMeanwhileSeesIt)
{
  SpectralProcessor p;
  p.Prepare(kRate);
  p.RequestOn(true);
  float phase = 0.0f;
  // Sixteen blocks are 4096 samples of tone, enough for the capture below to find a sounding
  // frame.
  for (int i = 0; i < 16; ++i)
    Block(p, phase);
  p.RequestCapture();
  Block(p, phase);
  ASSERT_TRUE(p.IsSlotFilled(0));

  SpectralProcessor::StoredState pending;
  EXPECT_FALSE(p.PendingRestore(pending));
  p.RequestRestore(*StoredWithSlot(2, 0.5f, false));
  p.RequestRestore(*StoredWithSlot(3, 0.25f, true));  // the newer one replaces it
  EXPECT_TRUE(p.IsSlotFilled(0)) << "nothing changes before the block";
  ASSERT_TRUE(p.PendingRestore(pending));
  EXPECT_TRUE(pending.captures[3].filled);
  EXPECT_FALSE(pending.captures[2].filled);
  EXPECT_TRUE(p.PendingRestore(pending)) << "reading leaves it staged";

  Block(p, phase);
  EXPECT_FALSE(p.PendingRestore(pending));
  // The capture made before the restore is gone: a restore replaces the slots and doesn't merge
  // with them.
  EXPECT_FALSE(p.IsSlotFilled(0));
  EXPECT_FALSE(p.IsSlotFilled(2));
  EXPECT_TRUE(p.IsSlotFilled(3));
  SpectralProcessor::FreezeSnapshot held;
  ASSERT_TRUE(p.GetFreezeSnapshot(held)) << "the stored frame is held, not replaced by a fresh analysis";
  EXPECT_EQ(held.magnitudes, StoredWithSlot(3, 0.25f, true)->snapshot.magnitudes);
  EXPECT_TRUE(p.IsOn());
}

TEST(SpectralRestore, RestoringWhileStoppedAppliesAtOnceAndDropsAStagedRequest)
{
  SpectralProcessor p;
  p.Prepare(kRate);
  p.RequestRestore(*StoredWithSlot(1, 0.5f, false));
  auto stored = StoredWithSlot(4, 0.5f, false);
  // The staged state has the stage on and this one has it off, so the last check can tell which of
  // them won.
  stored->on = false;
  p.Restore(*stored);
  SpectralProcessor::StoredState pending;
  EXPECT_FALSE(p.PendingRestore(pending));
  EXPECT_TRUE(p.IsSlotFilled(4));
  float phase = 0.0f;
  // The block looks for a staged restore first, so a request that had survived would show up here
  // in slot 1.
  Block(p, phase);
  EXPECT_FALSE(p.IsSlotFilled(1)) << "the dropped request is never served";
  EXPECT_FALSE(p.IsOn());
}

// Restores and saves on other threads while blocks run: every block sees one whole restored state.
TEST(SpectralRestoreConcurrent, RestoresAndSavesWhileBlocksRun)
{
  SpectralProcessor p;
  p.Prepare(kRate);
  std::atomic<bool> done{false};
  std::thread host(
    [&]
    {
      for (int i = 0; i < 60; ++i)
      {
        // Consecutive restores differ in slot, level and freeze, so a mixture of two could be
        // recognised.
        p.RequestRestore(*StoredWithSlot(i % 8, 0.1f + 0.01f * float(i), i % 2 == 0));
        std::this_thread::yield();
      }
      done = true;
    });
  std::thread saver(
    [&]
    {
      auto pending = std::make_unique<SpectralProcessor::StoredState>();
      while (!done.load())
        if (p.PendingRestore(*pending))
        {
          int filled = 0;
          for (const auto& c : pending->captures)
            filled += c.filled ? 1 : 0;
          // A copy taken while the host was replacing the state could show no filled slot or two;
          // a whole one shows exactly one.
          EXPECT_EQ(filled, 1);
        }
    });
  float phase = 0.0f;
  while (!done.load())
    Block(p, phase);
  host.join();
  saver.join();
  // The last request may have come after the loop's final block. This block runs with the other
  // threads finished and serves it, so the result below is certain.
  Block(p, phase);
  int filled = 0;
  for (int s = 0; s < SpectralProcessor::kCaptureSlots; ++s)
    filled += p.IsSlotFilled(s) ? 1 : 0;
  EXPECT_EQ(filled, 1);
  // The last of the 60 restores has index 59, and 59 % 8 = 3.
  EXPECT_TRUE(p.IsSlotFilled(59 % 8));
}
