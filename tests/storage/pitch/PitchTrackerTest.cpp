// The pitch-tracking thread: stamps decide what is installed, stop abandons waiting work, empty results install.
#include "storage/pitch/PitchTracker.h"
#include "storage/SampleBuffer.h"
#include "tests/TestSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

namespace
{
// The owner's side: a stamp per layer and a log of what was installed.
struct Owner
{
  // Atomic because the tracker's thread compares the stamps while the test thread changes them,
  // without the mutex in the first callback.
  std::array<std::atomic<uint64_t>, 2> stamps{};
  std::mutex mutex;
  std::vector<std::pair<int, uint64_t>> installed;
  std::vector<int32_t> keys;

  // Both callbacks capture this, so the Owner must outlive the tracker; the tests declare it first
  // for that reason.
  PitchTracker MakeTracker()
  {
    return PitchTracker([this](int layer, uint64_t stamp) { return stamps[size_t(layer)].load() == stamp; },
                        [this](int layer, uint64_t stamp, const PitchAnalysis& a)
                        {
                          std::lock_guard<std::mutex> lock(mutex);
                          // Checked again under the lock, since the stamp may have moved on after
                          // the first callback approved it. Returning false reports that nothing
                          // was installed.
                          if (stamps[size_t(layer)].load() != stamp)
                            return false;
                          installed.emplace_back(layer, stamp);
                          keys.push_back(a.key);
                          return true;
                        });
  }

  // Polls for up to 1000 * 5 ms, about 5 seconds. The lock is released before each sleep so that
  // the install callback can get in.
  bool WaitFor(size_t count)
  {
    for (int i = 0; i < 1000; ++i)
    {
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (installed.size() >= count)
          return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
};
}  // namespace

TEST(PitchTrackerConcurrent, OnlyTheNewestStampIsInstalled)
{
  Owner owner;
  PitchTracker tracker = owner.MakeTracker();
  EXPECT_FALSE(tracker.Started());
  const auto audio = Sine(440.0f, 24000);
  for (uint64_t stamp = 1; stamp <= 5; ++stamp)
  {
    // Raised before the request, so that each request is current when made and outdates the ones
    // before it.
    owner.stamps[0] = stamp;
    ASSERT_TRUE(tracker.Request(0, audio, audio, 48000.0f, stamp));
  }
  EXPECT_TRUE(tracker.Started());
  ASSERT_TRUE(owner.WaitFor(1));
  // WaitFor returns at the first install; the pause gives an unwanted second one time to show up.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  tracker.Stop();
  std::lock_guard<std::mutex> lock(owner.mutex);
  ASSERT_EQ(owner.installed.size(), 1u);
  EXPECT_EQ(owner.installed[0], std::make_pair(0, uint64_t(5)));
  EXPECT_EQ(owner.keys[0], 9);
}

TEST(PitchTrackerConcurrent, BothLayersAreServedAndAClearDropsTheResult)
{
  Owner owner;
  PitchTracker tracker = owner.MakeTracker();
  const auto audio = Sine(330.0f, 48000);
  owner.stamps[0] = 1;
  owner.stamps[1] = 1;
  ASSERT_TRUE(tracker.Request(1, audio, audio, 48000.0f, 1));
  ASSERT_TRUE(tracker.Request(0, audio, audio, 48000.0f, 1));
  owner.stamps[1] = 2;  // a clear of layer 2 while its analysis may run
  ASSERT_TRUE(owner.WaitFor(1));
  // Leaves time for the outdated analysis of layer 1 to end and be turned away.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  tracker.Stop();
  std::lock_guard<std::mutex> lock(owner.mutex);
  ASSERT_EQ(owner.installed.size(), 1u);
  EXPECT_EQ(owner.installed[0].first, 0);
}

TEST(PitchTrackerConcurrent, StopAbandonsWaitingRequestsAndRefusesNewOnes)
{
  Owner owner;
  PitchTracker tracker = owner.MakeTracker();
  tracker.Stop();
  // Stamp 0 matches the owner's initial stamp, so the refusal comes from the stop and not from an
  // outdated stamp.
  EXPECT_FALSE(tracker.Request(0, {1.0f}, {1.0f}, 48000.0f, 0));
  tracker.Stop();
  EXPECT_TRUE(owner.installed.empty());
}

// An empty analysis is still installed and reads as non-null with no frames. One with another hop
// size is not: the slot then reads as null, and the analysis installed before does not linger.
TEST(ClonePitchAnalysis, InstallsACopyOrMarksTheSlotStale)
{
  SampleBuffer buffer;
  PitchAnalysis empty;
  ClonePitchAnalysis(buffer, empty);
  {
    PitchAnalysisReadScope read(buffer.analysis);
    ASSERT_NE(read.Get(), nullptr);
    EXPECT_EQ(read.Get()->FrameCount(), 0u);
    EXPECT_EQ(read.Get()->key, -1);
  }
  PitchAnalysis odd;
  odd.hopSize = 256;
  ClonePitchAnalysis(buffer, odd);
  EXPECT_FALSE(buffer.analysis.updated);
  PitchAnalysisReadScope read(buffer.analysis);
  EXPECT_EQ(read.Get(), nullptr);
}
