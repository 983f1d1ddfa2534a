// The plug-in's controller devices end to end on 127.0.0.1: a daemon socket announces an arc, device messages
// move a parameter only from the announced port, and a Twister on another thread meets the worker's polls.
#include "controllers/PluginControllers.h"
#include "controllers/kelvaro/OSC.h"
#include "controllers/kelvaro/PosixUDPSocket.h"
#include "params/EParams.h"
#include "params/ParamChangeRing.h"
#include "tests/WaitUntil.h"
#include "tests/controllers/FakeParamAccess.h"
#include "tests/controllers/kelvaro/FakeTransports.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace
{
using namespace std::chrono_literals;
using kelvaro::OSCEncode;
using kelvaro::PosixUDPSocket;
using kelvaro::UDPEndpoint;

float Value(FakeParamAccess& access, int index) { return access.getNormalized(index); }

// A socket bound to a chosen loopback address, for senders that are not 127.0.0.1.
int BoundSocket(const char* host)
{
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  ::inet_pton(AF_INET, host, &addr.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0)
  {
    ::close(fd);
    return -1;
  }
  return fd;
}

void SendFrom(int fd, int port, const std::vector<uint8_t>& bytes)
{
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
}

class ControllerDevicesTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(daemon.open(0));
    ASSERT_TRUE(device.open(0));
    auto scanner = std::make_unique<kelvaro::test::FakeMIDIPortScanner>();
    fakeScanner = scanner.get();
    ASSERT_TRUE(plugin.startDevices(kelvaro::MakeUDPSocket(), std::move(scanner), daemon.localPort()));
    clientPort = plugin.serialOSCClient()->localPort();
  }

  void announceArc()
  {
    daemon.sendTo(
      {"127.0.0.1", clientPort},
      OSCEncode("/serialosc/device", {std::string("arc-1"), std::string("monome arc 4"), device.localPort()}));
    ASSERT_TRUE(WaitUntil(
      [&]
      {
        std::lock_guard lock(plugin.runtime()->mutex());
        return plugin.runtime()->listDevices().size() == 1;
      }));
  }

  FakeParamAccess access;
  ParamChangeRing ring;
  PluginControllers plugin{std::nullopt, access, ring};
  PosixUDPSocket daemon;
  PosixUDPSocket device;
  kelvaro::test::FakeMIDIPortScanner* fakeScanner = nullptr;
  int clientPort = 0;
};
}  // namespace

TEST_F(ControllerDevicesTest, DeviceMessagesMoveAParameterOnlyFromTheAnnouncedPort)
{
  EXPECT_TRUE(plugin.worker().running());
  EXPECT_EQ(fakeScanner->scans, 1);
  announceArc();

  // The arc is told where to send, then shown its rings every tick.
  kelvaro::UDPDatagram got;
  std::vector<std::string> addresses;
  ASSERT_TRUE(WaitUntil(
    [&]
    {
      while (device.receive(got))
        if (auto m = kelvaro::OSCDecode(got.data))
          addresses.push_back(m->address);
      return std::count(addresses.begin(), addresses.end(), "/arc/ring/map") >= 4;
    }));
  EXPECT_EQ(addresses[0], "/sys/host");
  EXPECT_EQ(got.port, clientPort);

  const std::vector<uint8_t> turn = OSCEncode("/arc/enc/delta", {0, 20});
  // From another port of this machine, and from another loopback address: nothing moves.
  const int otherPort = BoundSocket("127.0.0.1");
  const int otherHost = BoundSocket("127.0.0.2");
  ASSERT_GE(otherPort, 0);
  SendFrom(otherPort, clientPort, turn);
  if (otherHost >= 0)
    SendFrom(otherHost, clientPort, turn);
  if (std::system("command -v oscsend >/dev/null 2>&1") == 0)
  {
    EXPECT_EQ(std::system(("oscsend 127.0.0.1 " + std::to_string(clientPort) + " /arc/enc/delta ii 0 20").c_str()), 0);
  }
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(Value(access, kV1Position), 0.f);
  ::close(otherPort);
  if (otherHost >= 0)
    ::close(otherHost);

  // From the announced port: ring 0 moves V1 Position by 20 ticks.
  device.sendTo({"127.0.0.1", clientPort}, turn);
  EXPECT_TRUE(WaitUntil([&] { return Value(access, kV1Position) > 0.f; }));
  EXPECT_NEAR(Value(access, kV1Position), 0.01f, 1e-6f);

  // Removed by the daemon only.
  device.sendTo({"127.0.0.1", clientPort}, OSCEncode("/serialosc/remove", {std::string("arc-1")}));
  std::this_thread::sleep_for(60ms);
  {
    std::lock_guard lock(plugin.runtime()->mutex());
    EXPECT_EQ(plugin.runtime()->listDevices().size(), 1u);
  }
  daemon.sendTo({"127.0.0.1", clientPort}, OSCEncode("/serialosc/remove", {std::string("arc-1")}));
  EXPECT_TRUE(WaitUntil(
    [&]
    {
      std::lock_guard lock(plugin.runtime()->mutex());
      return plugin.runtime()->listDevices().empty();
    }));
}

// The scanner's thread adds, feeds and removes a Twister again and again while the worker polls the session
// every tick and the arc keeps it busy: one mutex keeps every driver alive while it is in use.
TEST_F(ControllerDevicesTest, ConcurrentTwisterOnScannerThreadWithWorkerPolls)
{
  announceArc();
  kelvaro::MIDIPortScanner::Listener* runtime = fakeScanner->listener();
  ASSERT_NE(runtime, nullptr);
  std::atomic<bool> done{false};
  std::thread scannerThread(
    [&]
    {
      const kelvaro::MIDIPortInfo port{"tw:0", "Midi Fighter Twister"};
      for (int round = 0; round < 40; ++round)
      {
        runtime->portAdded(port);
        for (int v = 0; v < 20; ++v)
          runtime->messageReceived(port, kelvaro::test::CC(1, 3, 40 + v));
        runtime->messageReceived(port, kelvaro::test::CC(4, 10, 127));
        std::this_thread::sleep_for(1ms);
        runtime->portRemoved(port);
      }
      done = true;
    });
  const std::vector<uint8_t> turn = OSCEncode("/arc/enc/delta", {1, 1});
  while (!done)
  {
    device.sendTo({"127.0.0.1", clientPort}, turn);
    std::this_thread::sleep_for(2ms);
  }
  scannerThread.join();
  EXPECT_GT(Value(access, kV1Pitch), 0.f) << "Twister turns reached the adapter";
  std::lock_guard lock(plugin.runtime()->mutex());
  EXPECT_EQ(plugin.runtime()->listDevices().size(), 1u);
}

TEST(ControllerDevices, NoRuntimeWithoutScannerOrSocket)
{
  FakeParamAccess access;
  ParamChangeRing ring;
  PluginControllers withoutScanner(std::nullopt, access, ring);
  EXPECT_FALSE(withoutScanner.startDevices(kelvaro::MakeUDPSocket(), nullptr));
  EXPECT_NE(withoutScanner.serialOSCClient(), nullptr);
  EXPECT_EQ(withoutScanner.runtime(), nullptr);
  EXPECT_FALSE(withoutScanner.worker().running());

  auto refusing = std::make_unique<kelvaro::test::FakeUDPSocket>();
  refusing->openResult = false;
  PluginControllers withoutSocket(std::nullopt, access, ring);
  EXPECT_FALSE(withoutSocket.startDevices(std::move(refusing), std::make_unique<kelvaro::test::FakeMIDIPortScanner>()));
  EXPECT_EQ(withoutSocket.serialOSCClient(), nullptr);
  EXPECT_EQ(withoutSocket.session(), nullptr);
}
