// When a grain voice starts grains: the grain budget, head rotation, clocked bursts, euclidean steps, tempo sync.
#include "engine/grain/GrainVoice.h"
#include "tests/engine/grain/GrainVoiceTestAccess.h"
#include "tests/engine/grain/GrainVoiceTestSupport.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace
{
struct Start
{
  size_t sample;
  int32_t head;
  bool operator==(const Start& o) const { return sample == o.sample && head == o.head; }
};

std::ostream& operator<<(std::ostream& os, const Start& s)
{
  return os << "{" << s.sample << ", head " << s.head << "}";
}

// Renders one sample at a time and logs every grain that started in it (a grain one step old).
class StartLog
{
public:
  std::vector<Start> starts;
  uint64_t mostActive = 0;

  void Run(GrainVoice& voice, size_t frames, void (*beforeSample)(GrainVoice&, size_t) = nullptr)
  {
    float l = 0.0f;
    float r = 0.0f;
    for (size_t i = 0; i < frames; ++i)
    {
      if (beforeSample)
        beforeSample(voice, i);
      voice.Render(&l, &r, 1);
      for (const Grain& g : GrainVoiceTestAccess::Grains(voice))
        if (g.active && g.phase == 1.0f / g.length)
          starts.push_back({i, g.head});
      mostActive = std::max(mostActive, voice.ActiveGrains());
    }
  }

  std::vector<size_t> SamplesOfHead(int32_t head) const
  {
    std::vector<size_t> out;
    for (const Start& s : starts)
      if (s.head == head)
        out.push_back(s.sample);
    return out;
  }
};

std::unique_ptr<SampleBuffer> LongBuffer() { return MakeSineBuffer(480000, 48000.0f, 110.0, 165.0); }

void SetUpVoice(GrainVoice& voice, SampleBuffer& buffer, float sampleRate)
{
  voice.Prepare(sampleRate);
  voice.SetBuffer(&buffer);
  voice.SetPosition(0.1f);
  voice.speed = 0.0f;
}

struct BudgetCase
{
  std::string name;
  float sampleRate;
  int32_t heads;
  int32_t model;
  uint64_t pool;
  float density;
  float size;
  float headSize;
  float expectedDensity;  // grains per second per head
};

class GrainBudgetTest : public ::testing::TestWithParam<BudgetCase>
{
};
}  // namespace

TEST_P(GrainBudgetTest, DensityTimesTheLongestSizeStaysWithinThePerHeadBudget)
{
  const BudgetCase& c = GetParam();
  auto buffer = LongBuffer();
  GrainVoice voice;
  SetUpVoice(voice, *buffer, c.sampleRate);
  voice.filterModel = c.model;
  voice.SetRole(c.pool, false);
  voice.SetHeadCount(c.heads);
  voice.SetHeadSize(1, c.headSize);
  voice.SetHeadSize(2, c.headSize);
  voice.density = c.density;
  voice.size = c.size;
  voice.SetGate(true);
  StartLog log;
  const float interval = c.sampleRate / c.expectedDensity;
  log.Run(voice, static_cast<size_t>(interval * 6.5f));

  const std::vector<size_t> head0 = log.SamplesOfHead(0);
  ASSERT_GE(head0.size(), 5u);
  for (size_t k = 1; k < head0.size(); ++k)
  {
    const double gap = static_cast<double>(head0[k] - head0[k - 1]);
    EXPECT_NEAR(gap, interval, 1.0) << "start " << k;
  }
  // Every trigger starts all heads at once (no stagger), and the pool never has to steal.
  for (int32_t h = 1; h < c.heads; ++h)
    EXPECT_EQ(log.SamplesOfHead(h), head0) << "head " << h;
  EXPECT_LT(log.mostActive, c.pool);
}

INSTANTIATE_TEST_SUITE_P(
  Budget, GrainBudgetTest,
  ::testing::Values(
    // 0.85 × 64 / 3 s ≈ 18.1 grains per second.
    BudgetCase{"OneHead", 48000.0f, 1, 9, 64, 512.0f, 3.0f, 0.05f, 0.85f * 64.0f / 3.0f},
    BudgetCase{"ThreeHeadsShareIt", 48000.0f, 3, 9, 64, 512.0f, 0.5f, 2.0f, 0.85f * 64.0f / 3.0f / 2.0f},
    BudgetCase{"Hyperion", 48000.0f, 1, 7, 64, 512.0f, 3.0f, 0.05f, 0.85f * 0.85f * 64.0f / 3.0f},
    BudgetCase{"HalvedAt96k", 96000.0f, 1, 9, 64, 512.0f, 1.0f, 0.05f, 0.85f * 64.0f * 0.5f},
    BudgetCase{"InstrumentPool", 48000.0f, 2, 9, 16, 512.0f, 1.0f, 0.5f, 0.85f * 16.0f / 2.0f},
    BudgetCase{"BelowTheBudget", 48000.0f, 2, 9, 64, 100.0f, 0.05f, 0.05f, 100.0f}),
  [](const ::testing::TestParamInfo<BudgetCase>& test) { return test.param.name; });

TEST(GrainSchedulingTest, StaggeredHeadsFollowHeadZeroInTurn)
{
  // Interval 1000 samples, three heads, stagger 1: heads 1 and 2 after round(i × min(1000 / 3, 500)).
  auto buffer = LongBuffer();
  GrainVoice voice;
  SetUpVoice(voice, *buffer, 48000.0f);
  voice.SetHeadCount(3);
  voice.headStagger = 1.0f;
  voice.size = 0.01f;
  voice.density = 48.0f;
  voice.SetGate(true);
  StartLog log;
  log.Run(voice, 2100);
  // The gate opens one sample past the grid (the first trigger is one sample late), so the grid sits at 999, 1999.
  const std::vector<Start> expected{{0, 0}, {333, 1}, {667, 2}, {999, 0}, {1332, 1}, {1666, 2}, {1999, 0}};
  EXPECT_EQ(log.starts, expected);
}

TEST(GrainSchedulingTest, ClockedBurstSpreadsItsExtraGrainsOverOneGrainLength)
{
  auto buffer = LongBuffer();
  GrainVoice voice;
  SetUpVoice(voice, *buffer, 48000.0f);
  voice.triggerMode = kTriggerClock;
  voice.burst = 4;
  voice.size = 0.1f;
  voice.SetGate(true);
  StartLog log;
  log.Run(voice, 100);
  EXPECT_TRUE(log.starts.empty());  // no trigger, no grain
  voice.QueueTriggers(1);
  log.Run(voice, 4000);
  // 0.1 s × 48000 / 4 = 1200 samples between the burst grains; the burst counter starts in the trigger's sample.
  const std::vector<Start> expected{{0, 0}, {1199, 0}, {2399, 0}, {3599, 0}};
  EXPECT_EQ(log.starts, expected);
  EXPECT_EQ(GrainVoiceTestAccess::PendingBurst(voice), 0);
}

TEST(GrainSchedulingTest, PendingBurstsNeverExceedThePool)
{
  auto buffer = LongBuffer();
  GrainVoice voice;
  SetUpVoice(voice, *buffer, 48000.0f);
  voice.triggerMode = kTriggerClock;
  voice.burst = 16;
  voice.SetGate(true);
  voice.QueueTriggers(1000);
  StartLog log;
  log.Run(voice, 1);
  EXPECT_EQ(GrainVoiceTestAccess::PendingBurst(voice), kGrainPoolSize);
  // All 64 slots started in the same sample: nothing can be stolen, so the rest of the triggers is dropped.
  EXPECT_EQ(log.starts.size(), static_cast<size_t>(kGrainPoolSize));
}

TEST(GrainSchedulingTest, EuclideanStepsOnePatternStepPerTrigger)
{
  auto buffer = LongBuffer();
  GrainVoice voice;
  SetUpVoice(voice, *buffer, 48000.0f);
  voice.triggerMode = kTriggerEuclidean;
  voice.euclidSteps = 8;
  voice.euclidFills = 3;
  voice.euclidRotation = 1;
  voice.UpdateEuclidPattern();
  const std::array<uint8_t, 8> pattern{0, 1, 0, 0, 1, 0, 0, 1};
  EXPECT_TRUE(std::equal(pattern.begin(), pattern.end(), GrainVoiceTestAccess::EuclidPattern(voice).begin()));
  voice.SetGate(true);
  StartLog log;
  log.Run(voice, 16, [](GrainVoice& v, size_t) { v.QueueTriggers(1); });
  const std::vector<Start> expected{{1, 0}, {4, 0}, {7, 0}, {9, 0}, {12, 0}, {15, 0}};
  EXPECT_EQ(log.starts, expected);
  EXPECT_EQ(GrainVoiceTestAccess::EuclidStep(voice), 0);
}

TEST(GrainSchedulingTest, TempoSyncedDensitySkipsStepsWhileTheGateIsClosed)
{
  auto buffer = LongBuffer();
  GrainVoice voice;
  SetUpVoice(voice, *buffer, 48000.0f);
  voice.densitySync = true;
  voice.densityDivision = 4;  // two steps per beat
  voice.size = 0.01f;
  voice.tempo = 120.0f;
  GrainVoiceTestAccess::BeatsPerSample(voice) = 120.0 / 60.0 / 48000.0;  // a step every 12000 samples
  GrainVoiceTestAccess::BlockBeat(voice) = 0.0;
  float l = 0.0f;
  float r = 0.0f;
  // Closed gate over three steps, then open: the missed steps are not caught up.
  voice.AmpEnvelope().state = kEnvelopeSustain;  // keeps the voice rendering without a gate
  for (int i = 0; i < 36001; ++i)
    voice.Render(&l, &r, 1);
  EXPECT_EQ(voice.ActiveGrains(), 0u);
  GrainVoiceTestAccess::BlockBeat(voice) = 36001.0 * GrainVoiceTestAccess::BeatsPerSample(voice);
  voice.SetGate(true);
  StartLog log;
  log.Run(voice, 24000,
          [](GrainVoice& v, size_t) { GrainVoiceTestAccess::BlockBeat(v) += GrainVoiceTestAccess::BeatsPerSample(v); });
  ASSERT_EQ(log.starts.size(), 2u);
  EXPECT_NEAR(static_cast<double>(log.starts[0].sample), 48000.0 - 36001.0 - 1.0, 1.0);
  EXPECT_NEAR(static_cast<double>(log.starts[1].sample - log.starts[0].sample), 12000.0, 1.0);
}

TEST(GrainSchedulingTest, AFullPoolStealsTheOldestGrainButNeverOneThatJustStarted)
{
  auto buffer = LongBuffer();
  GrainVoice voice;
  SetUpVoice(voice, *buffer, 48000.0f);
  voice.SetRole(4, false);
  voice.triggerMode = kTriggerClock;
  voice.size = 1.0f;
  voice.SetGate(true);
  voice.QueueTriggers(6);
  StartLog log;
  log.Run(voice, 10);
  EXPECT_EQ(log.starts.size(), 4u);  // two triggers found only grains at phase 0
  GrainVoiceTestAccess::Grains(voice)[2].phase = 0.5f;
  voice.QueueTriggers(1);
  log.Run(voice, 1);
  ASSERT_EQ(log.starts.size(), 5u);
  EXPECT_EQ(GrainVoiceTestAccess::Grains(voice)[2].phase, 1.0f / GrainVoiceTestAccess::Grains(voice)[2].length);
}

TEST(GrainSchedulingTest, TriggersPendingOutsideTheClockedModesAreDropped)
{
  auto buffer = LongBuffer();
  GrainVoice voice;
  SetUpVoice(voice, *buffer, 48000.0f);
  voice.triggerMode = kTriggerClock;
  voice.QueueTriggers(2);  // a note-on while the gate is closed, then the mode changes
  voice.triggerMode = kTriggerFree;
  float l = 1.0f;
  float r = 1.0f;
  voice.Render(&l, &r, 1);
  EXPECT_EQ(voice.PendingTriggers(), 0);
  EXPECT_FALSE(voice.IsSounding());
  EXPECT_EQ(l, 0.0f);
}

TEST(GrainSchedulingTest, ConcurrentNoteTriggersAreEachServedOnce)
{
  auto buffer = LongBuffer();
  GrainVoice voice;
  SetUpVoice(voice, *buffer, 48000.0f);
  voice.triggerMode = kTriggerClock;
  voice.size = 0.001f;  // 48 samples: the pool never fills
  voice.SetGate(true);
  constexpr int kTriggers = 200;
  std::atomic<bool> done{false};
  std::thread notes(
    [&]
    {
      for (int i = 0; i < kTriggers; ++i)
      {
        voice.QueueTriggers(1);
        // One trigger in flight at a time: a starved render thread would otherwise see more triggers in one block
        // than the pool holds, and the pool cap (not a lost trigger) would fail the count.
        while (voice.PendingTriggers() != 0)
          std::this_thread::yield();
      }
      done = true;
    });
  StartLog log;
  while (!done.load() || voice.PendingTriggers() != 0)
    log.Run(voice, 16);
  notes.join();
  EXPECT_EQ(log.starts.size(), static_cast<size_t>(kTriggers));
}
