// The plug-in keeps the delay's time when Delay Sync turns off, with or without an editor; restored states keep
// their own times.
#include "core/MakePlug.h"
#include "platform/iplug/TestHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
// Each test gets a fresh host and plug-in, and idle ticks come just from the test's own Idle()
// calls, so a test decides when a parameter change is acted on.
class DelaySync : public ::testing::Test
{
protected:
  DelaySync() : host([](const iplug::InstanceInfo& info) { return std::unique_ptr<iplug::IPlug>(MakePlug(info)); }) {}
  iplug::IParam& param(int index) { return *host.Plug().GetParam(index); }
  double value(int index) { return param(index).Value(); }
  void setPlain(int index, double plain) { host.SetParamFromHost(index, param(index).ToNormalized(plain)); }
  iplug::TestHost host;
};

TEST_F(DelaySync, SyncOffWritesTheDivisionTimeAsOneGesturePerTime)
{
  using Kind = iplug::TestHost::ParamEvent::Kind;
  struct Case
  {
    // The knob spans 5 to 2730 ms. In the first case 5 + 7 * 2725 / 15 is about 1276.7 ms, seven
    // fifteenths along, and must become 500 ms.
    double knobMs;
    double expectedMs;  // at 120 BPM
  };
  // 1/4 at 120 BPM is 500 ms; 4/1 (8000 ms) is held at the longest time; 1/64 is 31.25 ms.
  for (const Case& c : {Case{5.0 + 7 * 2725.0 / 15.0, 500.0}, Case{2730.0, 2730.0}, Case{5.0, 31.25}})
  {
    setPlain(kDelaySync, 1);
    host.Idle();
    setPlain(kDelayTimeL, c.knobMs);
    setPlain(kDelayTimeR, c.knobMs);
    host.Idle();
    EXPECT_NEAR(value(kDelayTimeL), c.knobMs, 0.051) << "nothing changes while synced";
    // Drops the events of the set-up, so the comparison below sees just what follows from turning
    // sync off.
    host.ClearRecords();
    setPlain(kDelaySync, 0);
    host.Idle();
    EXPECT_NEAR(value(kDelayTimeL), c.expectedMs, 0.051) << c.knobMs;
    EXPECT_NEAR(value(kDelayTimeR), c.expectedMs, 0.051) << c.knobMs;
    // The order counts, and the host's own change of kDelaySync must not appear among the events.
    const std::vector<iplug::TestHost::ParamEvent> expected = {
      {Kind::Begin, kDelayTimeL, 0.},
      {Kind::Value, kDelayTimeL, param(kDelayTimeL).GetNormalized()},
      {Kind::End, kDelayTimeL, 0.},
      {Kind::Begin, kDelayTimeR, 0.},
      {Kind::Value, kDelayTimeR, param(kDelayTimeR).GetNormalized()},
      {Kind::End, kDelayTimeR, 0.},
    };
    EXPECT_EQ(host.ParamEvents(), expected);
    host.ClearRecords();
    host.Idle();
    EXPECT_TRUE(host.ParamEvents().empty()) << "converted once";
  }
}

TEST_F(DelaySync, RestoredStatesKeepTheirDelayTimes)
{
  setPlain(kDelaySync, 0);
  setPlain(kDelayTimeL, 1234.0);
  iplug::IByteChunk chunk;
  ASSERT_TRUE(host.Plug().SaveState(chunk));
  // Sync is on before the load, so the restore itself turns it off; the next tick must not take
  // that for a switch-off and replace 1234 ms with a division's time.
  setPlain(kDelaySync, 1);
  host.Idle();
  ASSERT_GE(host.Plug().LoadState(chunk, 0), 0);
  host.Idle();
  EXPECT_EQ(value(kDelaySync), 0.0);
  EXPECT_NEAR(value(kDelayTimeL), 1234.0, 0.051);
}

TEST_F(DelaySync, IdleTicksConcurrentWithStateRestores)
{
  setPlain(kDelaySync, 1);
  iplug::IByteChunk synced;
  ASSERT_TRUE(host.Plug().SaveState(synced));
  std::atomic<bool> done{false};
  std::thread restorer(
    [&]
    {
      for (int i = 0; i < 200; ++i)
        host.Plug().LoadState(synced, 0);
      done = true;
    });
  while (!done)
    host.Idle();
  // Joining before the last tick means the final check runs with no restore in progress.
  restorer.join();
  host.Idle();
  EXPECT_EQ(value(kDelaySync), 1.0);
}
}  // namespace
