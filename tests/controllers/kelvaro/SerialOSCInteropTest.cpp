// The serialosc client, drivers and a session against liblo's tools on 127.0.0.1: oscdump plays the daemon and
// the devices, oscsend encodes the daemon's announcements.
#include "controllers/kelvaro/ControllerRuntime.h"
#include "controllers/kelvaro/PosixUDPSocket.h"
#include "controllers/kelvaro/UDPSerialOSCClient.h"
#include "tests/WaitUntil.h"
#include "tests/controllers/kelvaro/FakeTransports.h"
#include "tests/controllers/kelvaro/OscPeers.h"

#include <gtest/gtest.h>

#include <thread>

namespace kelvaro
{
namespace
{
using namespace std::chrono_literals;
using test::OscDump;

// Runs the serialosc client over real UDP on the loopback address and checks its messages as
// oscdump prints them. One test lets oscdump act as the daemon; the other sends announcements from
// a socket whose port the client knows as the daemon's, then follows two devices through setup and
// a session poll to their LED messages. The adapter's fixed feedback frame is the source of those
// LED levels.
struct FrameAdapter final : ProductControllerAdapter
{
  std::string productId() const override { return "t"; }
  int integerQuery() const override { return 0; }
  std::vector<ControllerProfile> builtInProfiles() const override { return {}; }
  std::vector<ParameterDescriptor> listParameters() const override { return {}; }
  void onDeviceAttached(const ControllerDeviceInfo&) override {}
  void onDeviceDetached(const ControllerDeviceInfo&) override {}
  void handleEvent(const ControllerEvent& e) override { events.push_back(e); }
  FeedbackFrame buildFeedback() override
  {
    // The grid item carries its level in the top byte of the colour, so 0x07000000 must arrive as
    // level 7.
    return {"t", false, {{"arc:1", "", 0.5f, 0, "", false}, {"grid:1:0", "", 0.f, 0x07000000, "", false}}};
  }
  std::vector<ControllerEvent> events;
};

class SerialOSCInterop : public ::testing::Test
{
protected:
  void SetUp() override
  {
    if (!test::HaveLibloTools())
      GTEST_SKIP() << "liblo-tools (oscdump, oscsend) are not installed";
  }
};
}  // namespace

TEST_F(SerialOSCInterop, FakeDaemonReceivesListAndNotify)
{
  OscDump daemon(test::FreeLoopbackPort());
  UDPSerialOSCClient client(MakeUDPSocket(), daemon.port());
  std::string list;
  // oscdump takes a moment to listen; ask again until it hears, for a bounded time.
  for (int attempt = 0; attempt < 30 && list.empty(); ++attempt)
  {
    // A datagram sent before oscdump has bound its port is lost, not queued. Thirty passes of up
    // to 100 ms make about three seconds.
    client.start();
    list = daemon.nextLine(100ms);
  }
  const std::string port = std::to_string(client.localPort());
  ASSERT_GT(client.localPort(), 0);
  EXPECT_EQ(list, "/serialosc/list si \"127.0.0.1\" " + port);
  EXPECT_EQ(daemon.lineFor("/serialosc/notify"), "/serialosc/notify si \"127.0.0.1\" " + port);
}

TEST_F(SerialOSCInterop, AnnouncedArcAndGridAreSetUpAndLit)
{
  OscDump arcDevice(test::FreeLoopbackPort());
  OscDump gridDevice(test::FreeLoopbackPort());
  // A plain socket, since the client goes by the sender's port: the bytes oscsend encodes must
  // leave from here to count.
  PosixUDPSocket daemon;
  ASSERT_TRUE(daemon.open(0));
  UDPSerialOSCClient client(MakeUDPSocket(), daemon.localPort());
  test::FakeMIDIPortScanner scanner;
  StandaloneControllerRuntime runtime(&client, &scanner);
  FrameAdapter adapter;
  auto session = runtime.createSession({"t", &adapter});
  const UDPEndpoint clientEndpoint{"127.0.0.1", client.localPort()};

  const auto arcAnnouncement =
    test::OscsendBytes("/serialosc/device ssi arc-1 'monome arc 4' " + std::to_string(arcDevice.port()));
  // The arc is announced as an answer to the list request, the grid as a newly added device; both
  // ways must lead to a device.
  const auto gridAnnouncement =
    test::OscsendBytes("/serialosc/add ssi grid-1 'monome 128' " + std::to_string(gridDevice.port()));
  ASSERT_FALSE(arcAnnouncement.empty());
  // oscsend sends from a port of its own, so its announcement is not the daemon's and counts for nothing.
  ASSERT_EQ(std::system(("oscsend 127.0.0.1 " + std::to_string(clientEndpoint.port) +
                         " /serialosc/device ssi evil 'monome arc 4' 1 2>/dev/null")
                          .c_str()),
            0);
  // Without this wait the list could be empty merely because the datagram had not arrived yet.
  std::this_thread::sleep_for(50ms);
  client.poll();
  EXPECT_TRUE(runtime.listDevices().empty());

  ASSERT_TRUE(daemon.sendTo(clientEndpoint, arcAnnouncement));
  ASSERT_TRUE(daemon.sendTo(clientEndpoint, gridAnnouncement));
  WaitUntil(
    [&]
    {
      if (runtime.listDevices().size() >= 2)
        return true;
      // The lock ends with each pass, so it is not held while listDevices runs.
      std::lock_guard lock(runtime.mutex());
      client.poll();
      return false;
    },
    kWorkerLimit);
  ASSERT_EQ(runtime.listDevices().size(), 2u);

  const std::string port = std::to_string(client.localPort());
  EXPECT_EQ(arcDevice.lineFor("/sys/host"), "/sys/host s \"127.0.0.1\"");
  // nextLine takes whatever follows, so these checks also fix the order host, port, prefix.
  EXPECT_EQ(arcDevice.nextLine(), "/sys/port i " + port);
  EXPECT_EQ(arcDevice.nextLine(), "/sys/prefix s \"/arc\"");
  EXPECT_EQ(gridDevice.lineFor("/sys/prefix"), "/sys/prefix s \"/monome\"");

  {
    std::lock_guard lock(runtime.mutex());
    session->poll();
  }
  std::string ring1;
  for (int ring = 0; ring < 4; ++ring)
  {
    // Ring maps are expected in ascending order, which makes the second line ring 1's.
    const std::string line = arcDevice.lineFor("/arc/ring/map");
    ASSERT_FALSE(line.empty()) << ring;
    if (ring == 1)
      ring1 = line;
  }
  // 65 integers: the ring number, then 64 levels. The value 0.5 lights 0.5 x 64 = 32 LEDs at level
  // 10.
  std::string expected = "/arc/ring/map " + std::string(65, 'i') + " 1";
  for (int i = 0; i < 64; ++i)
    expected += i < 32 ? " 10" : " 0";
  EXPECT_EQ(ring1, expected);

  const std::string block = gridDevice.lineFor("/monome/grid/led/level/map");
  // 66 integers: two offsets, then 64 levels. Key 1:0 is index 1 of the first block.
  std::string expectedBlock = "/monome/grid/led/level/map " + std::string(66, 'i') + " 0 0";
  for (int i = 0; i < 64; ++i)
    expectedBlock += i == 1 ? " 7" : " 0";
  EXPECT_EQ(block, expectedBlock);
  // 128 keys need two maps of 64 levels, and the call above used up the first.
  EXPECT_FALSE(gridDevice.lineFor("/monome/grid/led/level/map").empty()) << "the second 8 x 8 block";
}
}  // namespace kelvaro
