// What other threads hand over to set parameters (controller moves, toggles and resets, the pedal's presses,
// Delay Sync's follow) takes effect in the next audio block, with no idle tick, and the host hears of it from that
// block; while the host is not processing, the idle tick serves it instead.
#include "controllers/PluginControllers.h"
#include "tests/WaitUntil.h"
#include "tests/core/PlugFixture.h"
#include "tests/core/TessaloomV2Probe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace
{
struct HandOverCase
{
  const char* name;
  int param;  // the parameter the hand-over moves
  std::function<void(PlugUnderTest&)> handOver;
};

class BlockHandOvers : public testing::TestWithParam<HandOverCase>
{
};

TEST_P(BlockHandOvers, TakeEffectInTheNextBlockAndTheHostHearsFromIt)
{
  const HandOverCase& c = GetParam();
  PlugUnderTest p;
  p.host.Process(256);
  const double before = p.Value(c.param);
  p.host.ClearRecords();
  c.handOver(p);
  EXPECT_EQ(p.Value(c.param), before) << "nothing before the block";
  p.host.Process(256);
  EXPECT_NE(p.Value(c.param), before);
  // A controller's moves are heard of once they settled.
  p.SettleMoves();
  bool reported = false;
  for (const auto& change : p.host.ProcessorParamChanges())
    reported =
      reported || (change.paramIdx == c.param && change.normalizedValue == p.plug.GetParam(c.param)->GetNormalized());
  EXPECT_TRUE(reported) << "the host hears of it from the block";
  EXPECT_TRUE(p.host.ParamEvents().empty()) << "no gesture waits for the UI thread";
}

INSTANTIATE_TEST_SUITE_P(
  Plugin, BlockHandOvers,
  testing::Values(HandOverCase{"RelativeMove", kV1Jitter,
                               [](PlugUnderTest& p)
                               { TessaloomV2Probe::Host(p.plug).Bridge().nudgeRelative(kV1Jitter, 20); }},
                  HandOverCase{"BindingToggle", kV1Freeze,
                               [](PlugUnderTest& p)
                               { p.plug.Controllers()->engine()->toggleCallback("V1Freeze", true); }},
                  HandOverCase{"PedalPress", kGlobalPlay,
                               [](PlugUnderTest& p)
                               {
                                 p.plug.ProcessMidiMsg(iplug::IMidiMsg(0, 0xBF, 80, 127));
                                 p.plug.ProcessMidiMsg(iplug::IMidiMsg(0, 0xBF, 80, 0));
                               }},
                  HandOverCase{"DelaySyncSwitchedOff", kDelayTimeL,
                               [](PlugUnderTest& p)
                               {
                                 p.Set(kDelaySync, 1.);
                                 p.host.Process(256);
                                 p.Set(kDelaySync, 0.);
                               }}),
  [](const auto& test) { return std::string(test.param.name); });

TEST(BlockHandOvers, PositionFromTheRingGlidesOverBlocks)
{
  PlugUnderTest p;
  p.host.Process(480);
  TessaloomV2Probe::Host(p.plug).ParamChanges().Push(kV1Position, 1.);
  // 35 % of the way per 20 ms: 960 frames at 48 kHz.
  p.host.Process(960);
  const double first = p.Value(kV1Position);
  EXPECT_GT(first, 0.2);
  EXPECT_LT(first, 0.9);
  for (int b = 0; b < 100; ++b)
    p.host.Process(960);
  EXPECT_EQ(p.Value(kV1Position), 1.);
}

// A host value set after a controller change was handed over, or after a Position glide started, wins: neither the
// block nor the tick puts the older value back.
TEST(BlockHandOvers, AHostValueSetAfterAHandOverWins)
{
  PlugUnderTest p;
  p.host.Process(256);
  TessaloomV2Probe::Host(p.plug).ParamChanges().Push(kV1Pan, 0.);
  TessaloomV2Probe::Host(p.plug).ParamChanges().Push(kV1Position, 1.);
  p.plug.SetParameterFromHost(kV1Pan, 1., 0);
  p.host.Process(256);
  EXPECT_EQ(p.Value(kV1Pan), 1.);
  const double gliding = p.Value(kV1Position);
  EXPECT_GT(gliding, 0.);
  p.plug.SetParameterFromHost(kV1Position, 0.5, 0);
  for (int b = 0; b < 20; ++b)
    p.host.Process(960);
  EXPECT_EQ(p.Value(kV1Position), 0.5);
}

// A controller thread pushes while blocks run on an audio thread and the UI thread ticks: whichever of the two
// serves the ring at a time, every change lands in order and the last one stays.
TEST(BlockHandOvers, ConcurrentControllerChangesReachTheParameterFromBlocksOrTheTick)
{
  PlugUnderTest p;
  constexpr int kChanges = 400;
  std::atomic<bool> pushed{false};
  std::atomic<bool> stop{false};
  std::thread controller(
    [&]
    {
      for (int i = 1; i <= kChanges; ++i)
        while (!TessaloomV2Probe::Host(p.plug).ParamChanges().Push(kV1Pan, double(i) / kChanges))
          std::this_thread::yield();
      pushed.store(true);
    });
  std::thread audio(
    [&]
    {
      // Pauses between bursts of blocks let the tick stand in now and then.
      for (int burst = 0; !stop.load(); ++burst)
      {
        for (int b = 0; b < 8; ++b)
          p.host.Process(64);
        if (burst % 4 == 3)
          std::this_thread::sleep_for(std::chrono::milliseconds(250));
      }
    });
  const bool done = WaitUntil(
    [&]
    {
      p.host.Idle();
      return pushed.load() && p.Value(kV1Pan) == 1.;
    },
    kWorkerLimit);
  stop.store(true);
  controller.join();
  audio.join();
  EXPECT_TRUE(done);
  EXPECT_EQ(p.Value(kV1Pan), 1.);
}
}  // namespace
