// The plug-in's controller objects: built with the configuration folder, the parameter bridge's writes from a
// controller thread, and MIDI learn completed by the idle tick.
#include "controllers/PluginControllers.h"
#include "controllers/kelvaro/OSC.h"
#include "controllers/kelvaro/PosixUDPSocket.h"
#include "core/TessaloomV2.h"
#include "platform/iplug/TestHost.h"
#include "tests/core/PlugFixture.h"
#include "tests/core/TessaloomV2Probe.h"
#include "tests/platform/os/EnvGuard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using iplug::TestHost;
namespace fs = std::filesystem;

namespace
{
TEST(ControllerWiringTest, StoreLivesInTheConfigurationFolder)
{
  const fs::path file = fs::path(std::getenv("XDG_CONFIG_HOME")) / "Kelvaro" / "Quillfen" / "controllers.json";
  // Deleted before the plug-in is built, so the file found below can only have been written by
  // building it, not left by an earlier run. With no file to read, the mode checked at the end is
  // the default one.
  fs::remove(file);
  TestHost host(MakeTestPlug);
  PluginControllers* controllers = host.PlugAs<TessaloomV2>().Controllers();
  ASSERT_NE(controllers, nullptr);
  ASSERT_NE(controllers->store(), nullptr);
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(controllers->modes().activeMode("oxi-e16"), "sysex-remote");
}

TEST(ControllerWiringTest, WithoutAnyConfigurationFolderThereIsNoStore)
{
  // Declared before the host, so the host is destroyed first and the plug-in spends its whole life
  // without either folder variable.
  EnvGuard env;
  env.Set("XDG_CONFIG_HOME", nullptr);
  env.Set("HOME", nullptr);
  TestHost host(MakeTestPlug);
  PluginControllers* controllers = host.PlugAs<TessaloomV2>().Controllers();
  ASSERT_NE(controllers, nullptr);
  EXPECT_EQ(controllers->store(), nullptr);
  // MIDI bindings have to work without a place to save them, so the engine may not depend on the
  // store.
  EXPECT_NE(controllers->engine(), nullptr);
}

TEST(ControllerWiringTest, BridgeWritesFromAControllerThreadSetTheParameterAndTellTheHostWhereMovesEnd)
{
  TestHost host(MakeTestPlug);
  TessaloomV2& plug = host.PlugAs<TessaloomV2>();
  ParamAccessBridge& bridge = TessaloomV2Probe::Host(plug).Bridge();
  // Drops what building the plug-in recorded; the counts of 3 and 1 below are then the thread's
  // two calls alone.
  host.ClearRecords();
  std::thread port(
    [&]
    {
      bridge.setNormalized(kV1Pan, 0.25f);
      bridge.selectLayer(1);
    });
  // The join orders the thread's writes before the reads below, which would otherwise race with
  // them.
  port.join();
  EXPECT_NEAR(bridge.getNormalized(kV1Pan), 0.25f, 1e-6f);
  EXPECT_EQ(bridge.currentLayer(), 1);
  // Begin, value and end of the layer's selection make three. The pan write adds none here: it
  // reaches the host through the processor's changes once the move has settled.
  EXPECT_EQ(host.ParamEvents().size(), 3u) << "the layer's selection as a whole gesture";
  // The controller's move, once it settled.
  host.Reset(48000., 512);
  PlugUnderTest::SettleMovesOf(host);
  ASSERT_EQ(host.ProcessorParamChanges().size(), 1u);
  EXPECT_EQ(host.ProcessorParamChanges()[0].paramIdx, kV1Pan);
  EXPECT_NEAR(host.ProcessorParamChanges()[0].normalizedValue, 0.25, 1e-6);
  EXPECT_TRUE(bridge.isBipolar(kV1Pitch));
  EXPECT_FALSE(bridge.isBipolar(kV1Size));
}

TEST(ControllerWiringTest, BridgeReadsEachLayersPlayPositionAsTheLastBlockLeftIt)
{
  PlugUnderTest p;
  ParamAccessBridge& bridge = TessaloomV2Probe::Host(p.plug).Bridge();
  p.Set(kV1Position, 0.3);
  p.Set(kV2Position, 0.7);
  // The playheads follow the position parameters only when a block is processed, so reading the
  // bridge before this would not show 0.3 and 0.7.
  p.host.Process(64);
  EXPECT_NEAR(bridge.playheadPosition(0), 0.3f, 1e-4f);
  EXPECT_NEAR(bridge.playheadPosition(1), 0.7f, 1e-4f);
  // Compared exactly: the bridge must hand on the voice's own position, not a value worked out
  // again from the parameter.
  EXPECT_EQ(bridge.playheadPosition(0), p.Voice(0).Position());
}

TEST(ControllerWiringTest, LearnCompletesOnTheIdleTick)
{
  TestHost host(MakeTestPlug);
  ControllerBindingEngine& engine = *host.PlugAs<TessaloomV2>().Controllers()->engine();
  bool told = false;
  engine.beginLearn("V1Pitch", [&](const kelvaro::Binding&) { told = true; });
  // Channel 3, controller 20, value 5. The dispatch only captures the source; the callback waits
  // for the idle tick, so a controller thread never runs it.
  engine.dispatchMidi(3, 20, 5, "generic-midi");
  EXPECT_FALSE(told);
  host.Idle();
  EXPECT_TRUE(told);
  // The snapshot stays in a named local because the binding looked up in it is used until the end
  // of the test.
  const kelvaro::BindingRegistry live = engine.SnapshotBindings();
  const kelvaro::Binding* b = live.findByParam("generic-midi", "V1Pitch");
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(kelvaro::BindingSourceEquals(b->source, kelvaro::CCSource{3, 20}));
}

TEST(ControllerWiringTest, DeviceRuntimeRunsUnlessTheHostTurnedDevicesOff)
{
  {
    // The inner scope destroys this plug-in, with its socket and worker, before the second one is
    // built.
    TestHost host(MakeTestPlug);
    PluginControllers* controllers = host.PlugAs<TessaloomV2>().Controllers();
    ASSERT_NE(controllers->serialOSCClient(), nullptr);
    EXPECT_GT(controllers->serialOSCClient()->localPort(), 0);
    ASSERT_NE(controllers->runtime(), nullptr);
    ASSERT_NE(controllers->session(), nullptr);
    EXPECT_EQ(controllers->session()->id(), "tessaloom");
    EXPECT_TRUE(controllers->worker().running());
  }
  TestHost host(
    [](const iplug::InstanceInfo& info)
    {
      // The factory receives the instance info as const, so the switch is set on a copy.
      iplug::InstanceInfo off = info;
      off.devicesOff = true;
      return MakePlug(off);
    });
  PluginControllers* controllers = host.PlugAs<TessaloomV2>().Controllers();
  EXPECT_EQ(controllers->serialOSCClient(), nullptr);
  EXPECT_EQ(controllers->runtime(), nullptr);
  EXPECT_FALSE(controllers->worker().running());
}

TEST(ControllerWiringTest, AskOnlyTheDaemonPortTheEnvironmentNames)
{
  // Tests (and every plug-in they build) run with a daemon port of their own: the machine's serialosc on
  // 12002 could otherwise be told to send a user's arc elsewhere.
  const int inherited = kelvaro::SerialOSCDaemonPort();
  EXPECT_NE(inherited, kelvaro::UDPSerialOSCClient::kDefaultDaemonPort);
  EXPECT_EQ(std::to_string(inherited), std::getenv(kelvaro::kDaemonPortVariable));

  // Plays the daemon's part. Port 0 lets the system pick a free port, which the variable then
  // names before the plug-in is built and sends its first requests.
  kelvaro::PosixUDPSocket daemon;
  ASSERT_TRUE(daemon.open(0));
  EnvGuard env;
  env.Set(kelvaro::kDaemonPortVariable, std::to_string(daemon.localPort()).c_str());
  TestHost host(MakeTestPlug);
  std::vector<std::string> asked;
  // Sleeps 2 ms only when nothing has arrived, so a plug-in that stays silent fails the test after
  // about 2 seconds instead of hanging it.
  for (int i = 0; i < 1000 && asked.size() < 2; ++i)
  {
    kelvaro::UDPDatagram datagram;
    if (daemon.receive(datagram))
    {
      if (const auto message = kelvaro::OSCDecode(datagram.data))
        asked.push_back(message->address);
    }
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(asked, (std::vector<std::string>{"/serialosc/list", "/serialosc/notify"}));

  // The variable is read anew on each call. Text that is not wholly a port number falls back to
  // 12002: "12x" is not taken as 12, and 0 and 65536 lie just outside the range whose top, 65535,
  // is accepted.
  for (const auto& [text, port] : std::vector<std::pair<const char*, int>>{
         {"", 12002}, {"0", 12002}, {"65536", 12002}, {"-5", 12002}, {"12x", 12002}, {"4000", 4000}, {"65535", 65535}})
  {
    env.Set(kelvaro::kDaemonPortVariable, text);
    EXPECT_EQ(kelvaro::SerialOSCDaemonPort(), port) << text;
  }
}
}  // namespace
