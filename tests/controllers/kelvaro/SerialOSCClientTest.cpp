// The serialosc client over an in-memory socket: type texts, prefixes, announcements, device input and who
// may send what.
#include "controllers/kelvaro/UDPSerialOSCClient.h"
#include "tests/controllers/kelvaro/FakeTransports.h"

#include <gtest/gtest.h>

namespace kelvaro
{
namespace
{
using test::FakeUDPSocket;

// Tests UDPSerialOSCClient without a network: feed() hands encoded datagrams straight to
// onMessage(), requests end up in sent, and listener calls end up in Recorder. The sender's host
// and port decide what a message may do. Announcements count only from the daemon's address, while
// input and size reports count only from the port announced for that device. The fixture starts
// the client and then clears sent, so each test begins with an empty record and a client that is
// already listening.
constexpr int kDaemon = 12002;
constexpr int kArcPort = 17001;

// Changes are kept as whole records so that tests can read kind, size and prefix. Removals keep
// only the id, and input becomes text that is compared in order.
struct Recorder final : SerialOSCClient::Listener
{
  void deviceChanged(const SerialOSCDevice& d) override { changed.push_back(d); }
  void deviceRemoved(const SerialOSCDevice& d) override { removed.push_back(d.id); }
  void gridKey(const SerialOSCDevice& d, int x, int y, bool down) override
  {
    events.push_back("key " + d.id + " " + std::to_string(x) + "," + std::to_string(y) + (down ? " down" : " up"));
  }
  void encoderDelta(const SerialOSCDevice& d, int ring, int delta) override
  {
    events.push_back("delta " + d.id + " " + std::to_string(ring) + " " + std::to_string(delta));
  }
  void encoderKey(const SerialOSCDevice& d, int ring, bool down) override
  {
    events.push_back("enckey " + d.id + " " + std::to_string(ring) + (down ? " down" : " up"));
  }
  std::vector<SerialOSCDevice> changed;
  std::vector<std::string> removed;
  std::vector<std::string> events;
};

class SerialOSCClientTest : public ::testing::Test
{
protected:
  SerialOSCClientTest()
  {
    auto socket = std::make_unique<FakeUDPSocket>();
    socket->sent = &sent;
    socket->inbox = &inbox;
    // The client takes over the socket, so the fixture reaches its traffic only through the two
    // pointers set above.
    client = std::make_unique<UDPSerialOSCClient>(std::move(socket), kDaemon);
    client->setListener(&recorder);
    client->start();
    // Drops the requests that start() has just sent; otherwise they would be counted in every test
    // that looks at sent.
    sent.clear();
  }

  // Bypasses the socket and poll(). The host and port are those of the pretended sender, which
  // lets a test speak as the daemon, a device or a stranger.
  void feed(const std::string& host, int port, const std::string& address, const std::vector<OSCArgument>& args)
  {
    client->onMessage({host, port, OSCEncode(address, args)});
  }
  // Announces in the form of a list answer, which, unlike /serialosc/add, makes the client send no
  // new notify request.
  void announce(const std::string& id, const std::string& type, int port)
  {
    feed("127.0.0.1", kDaemon, "/serialosc/device", {id, type, port});
  }

  std::vector<FakeUDPSocket::Sent> sent;
  std::deque<UDPDatagram> inbox;
  Recorder recorder;
  // Declared last and so destroyed first, while the recorder and the buffers its socket points to
  // still exist.
  std::unique_ptr<UDPSerialOSCClient> client;
};
}  // namespace

TEST(SerialOSCTypes, TypeTextsGiveRingsAndSizes)
{
  struct Case
  {
    const char* type;
    int rings;
    int width;
    int height;
  };
  // An arc type without a number counts as 4 rings, and case is ignored. A text that names neither
  // an arc nor a known size gives zeros throughout, which is how a grid of unknown size is
  // recognised.
  const Case cases[] = {
    {"monome arc 2", 2, 0, 0}, {"monome arc 4", 4, 0, 0}, {"Monome ARC", 4, 0, 0},
    {"monome 128", 0, 16, 8},  {"monome 256", 0, 16, 16}, {"monome 64", 0, 8, 8},
    {"monome 40h", 0, 8, 8},   {"monome zero", 0, 0, 0},  {"", 0, 0, 0},
  };
  for (const Case& c : cases)
  {
    EXPECT_EQ(ArcRingCount(c.type), c.rings) << c.type;
    EXPECT_EQ(GridSizeFromType(c.type).width, c.width) << c.type;
    EXPECT_EQ(GridSizeFromType(c.type).height, c.height) << c.type;
  }
}

TEST(SerialOSCTypes, PrefixNormalisation)
{
  // A missing leading slash is added and trailing ones are cut, but doubled leading slashes stay.
  // An empty prefix becomes the default, and a lone "/" is kept as it is.
  EXPECT_EQ(NormalizeOSCPrefix("monome/"), "/monome");
  EXPECT_EQ(NormalizeOSCPrefix(""), "/monome");
  EXPECT_EQ(NormalizeOSCPrefix("/"), "/");
  EXPECT_EQ(NormalizeOSCPrefix("//x//"), "//x");
}

TEST_F(SerialOSCClientTest, StartAsksTheDaemonOnLoopback)
{
  // The fixture cleared the first start, so the two messages here come from this second call:
  // starting again repeats both requests.
  client->start();
  ASSERT_EQ(sent.size(), 2u);
  for (const auto& s : sent)
  {
    EXPECT_EQ(s.to.host, "127.0.0.1");
    EXPECT_EQ(s.to.port, kDaemon);
    // Both requests carry the address the daemon should answer to, with the port the socket
    // reports after opening.
    EXPECT_EQ(s.message.args, (std::vector<OSCArgument>{std::string("127.0.0.1"), 40000}));
  }
  EXPECT_EQ(sent[0].message.address, "/serialosc/list");
  EXPECT_EQ(sent[1].message.address, "/serialosc/notify");
}

TEST_F(SerialOSCClientTest, AnnouncementsCountOnlyFromTheDaemon)
{
  announce("a1", "monome arc 2", kArcPort);
  ASSERT_EQ(recorder.changed.size(), 1u);
  EXPECT_EQ(recorder.changed[0].kind, SerialOSCDevice::kKindArc);
  EXPECT_EQ(recorder.changed[0].ringCount, 2);
  EXPECT_EQ(recorder.changed[0].prefix, "/monome");

  announce("a1", "monome arc 2", kArcPort);
  EXPECT_EQ(recorder.changed.size(), 1u) << "an identical repeat reaches nobody";

  // This sender has the right host but the wrong port, and the next one the right port but the
  // wrong host; both must match the daemon. The third shows that a device cannot announce its own
  // removal.
  feed("127.0.0.1", kDaemon + 1, "/serialosc/device", {std::string("evil"), std::string("monome 128"), 1});
  feed("127.0.0.2", kDaemon, "/serialosc/add", {std::string("evil"), std::string("monome 128"), 1});
  feed("127.0.0.1", kArcPort, "/serialosc/remove", {std::string("a1")});
  EXPECT_EQ(client->devices().size(), 1u);
  EXPECT_TRUE(recorder.removed.empty());

  feed("127.0.0.1", kDaemon, "/serialosc/remove", {std::string("a1")});
  EXPECT_TRUE(client->devices().empty());
  EXPECT_EQ(recorder.removed, std::vector<std::string>{"a1"});
}

TEST_F(SerialOSCClientTest, EachArrivalOrRemovalAsksForTheNextOne)
{
  // The daemon answers a notify request once: an arc unplugged and plugged back in is heard only when the
  // client asked again after each report. Answers to a list request and strangers' messages consume nothing.
  struct Case
  {
    const char* what;
    int senderPort;
    const char* address;
    std::vector<OSCArgument> args;
    // Whether this message must make the client send one new notify request.
    bool asksAgain;
  };
  // The rows run in order on one client: the repeated arrival and the removal rely on a1 from the
  // first row. A new request depends on the daemon having reported, not on the report being
  // useful, so a repeat, port 0 and an unknown id still ask again. An arrival with only two
  // arguments does not.
  const Case cases[] = {
    {"arrival", kDaemon, "/serialosc/add", {std::string("a1"), std::string("monome arc 4"), kArcPort}, true},
    {"repeated arrival", kDaemon, "/serialosc/add", {std::string("a1"), std::string("monome arc 4"), kArcPort}, true},
    {"arrival with a bad port", kDaemon, "/serialosc/add", {std::string("a2"), std::string("monome arc 4"), 0}, true},
    {"removal", kDaemon, "/serialosc/remove", {std::string("a1")}, true},
    {"removal of an unknown id", kDaemon, "/serialosc/remove", {std::string("zz")}, true},
    {"list answer", kDaemon, "/serialosc/device", {std::string("a3"), std::string("monome arc 4"), kArcPort}, false},
    {"arrival from elsewhere", kDaemon + 1, "/serialosc/add", {std::string("a4"), std::string("monome 64"), 1}, false},
    {"removal from elsewhere", kArcPort, "/serialosc/remove", {std::string("a3")}, false},
    {"arrival without its port", kDaemon, "/serialosc/add", {std::string("a5"), std::string("monome 64")}, false},
  };
  for (const Case& c : cases)
  {
    // Cleared for each row so that the count below belongs to this message alone.
    sent.clear();
    feed("127.0.0.1", c.senderPort, c.address, c.args);
    std::vector<std::string> notifies;
    // Other messages a report may set off, such as questions to a new device, are left out of the
    // count.
    for (const auto& s : sent)
      if (s.message.address == "/serialosc/notify")
      {
        EXPECT_EQ(s.to.port, kDaemon) << c.what;
        EXPECT_EQ(s.message.args, (std::vector<OSCArgument>{std::string("127.0.0.1"), 40000})) << c.what;
        notifies.push_back(s.message.address);
      }
    EXPECT_EQ(notifies.size(), c.asksAgain ? 1u : 0u) << c.what;
  }
}

TEST_F(SerialOSCClientTest, DeviceMessagesOnlyFromTheAnnouncedPort)
{
  announce("a1", "monome arc 4", kArcPort);
  feed("127.0.0.1", kArcPort, "/monome/enc/delta", {1, -3});
  // An address without the device's prefix is accepted too, and both forms give an event.
  feed("127.0.0.1", kArcPort, "/enc/key", {2, 1});
  // The four messages from here on have a wrong port, a wrong host, a missing argument and an
  // argument of the wrong type. None of them may give an event.
  feed("127.0.0.1", kArcPort + 1, "/monome/enc/delta", {1, 5});
  feed("127.0.0.2", kArcPort, "/monome/enc/delta", {1, 7});
  feed("127.0.0.1", kArcPort, "/monome/enc/delta", {1});
  feed("127.0.0.1", kArcPort, "/monome/enc/delta", {1, std::string("x")});
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"delta a1 1 -3", "enckey a1 2 down"}));

  // A float tag drops the whole datagram, even at a known address.
  client->onMessage(
    {"127.0.0.1", kArcPort, {'/', 'e', 'n', 'c', '/', 'k', 'e', 'y', 0, 0, 0, 0, ',', 'f', 0, 0, 0, 0, 0, 0}});
  EXPECT_EQ(recorder.events.size(), 2u);
}

TEST_F(SerialOSCClientTest, GridOfUnknownSizeIsAskedAndLearnsAClampedSize)
{
  announce("g1", "monome zero", 17002);
  ASSERT_EQ(sent.size(), 2u);
  // The client names its own port before it asks for the info, so that the answer comes back to
  // its socket.
  EXPECT_EQ(sent[0].message.address, "/sys/port");
  EXPECT_EQ(sent[0].message.args, (std::vector<OSCArgument>{40000}));
  EXPECT_EQ(sent[1].message.address, "/sys/info");
  EXPECT_EQ(sent[0].to.port, 17002);
  EXPECT_EQ(recorder.changed.back().kind, SerialOSCDevice::kKindGridUnknownSize);

  // The reported sides are limited to kMaxGridSide, 32 as the later check shows, so a huge report
  // cannot set the size of the record. The kind changes from unknown size to grid at the same
  // time.
  feed("127.0.0.1", 17002, "/sys/size", {1 << 30, 1 << 30});
  EXPECT_EQ(client->devices()[0].width, UDPSerialOSCClient::kMaxGridSide);
  EXPECT_EQ(client->devices()[0].height, UDPSerialOSCClient::kMaxGridSide);
  EXPECT_EQ(recorder.changed.back().kind, SerialOSCDevice::kKindGrid);

  const size_t reports = recorder.changed.size();
  // One side of 0 is enough to refuse a size, as are negative sides. The third message has a valid
  // size but comes from a port no device was announced on.
  feed("127.0.0.1", 17002, "/sys/size", {0, 8});
  feed("127.0.0.1", 17002, "/sys/size", {-5, -5});
  feed("127.0.0.1", 17099, "/sys/size", {8, 8});
  EXPECT_EQ(recorder.changed.size(), reports);

  // The learned size survives a later announcement of the same grid.
  announce("g1", "monome zero", 17002);
  // The type text still gives no size, so 32 can only come from the earlier report. Nothing in the
  // record changed, and the listener is not called.
  EXPECT_EQ(client->devices()[0].width, 32);
  EXPECT_EQ(recorder.changed.size(), reports);
}

TEST_F(SerialOSCClientTest, DeviceRecordsAreCapped)
{
  // Each announcement has its own id and port, so none counts as a repeat and only the cap can
  // keep the number down.
  for (int i = 0; i < 100; ++i)
    announce("d" + std::to_string(i), "monome 64", 20000 + i);
  EXPECT_EQ(client->devices().size(), UDPSerialOSCClient::kMaxDevices);
  // The cap limits the devices known at one time, not the total ever seen: removing one makes
  // room, and the next arrival is added at the end.
  feed("127.0.0.1", kDaemon, "/serialosc/remove", {std::string("d0")});
  announce("late", "monome 64", 30000);
  EXPECT_EQ(client->devices().back().id, "late");
}

TEST_F(SerialOSCClientTest, ConnectPrefixAndMaps)
{
  announce("a1", "monome arc 4", kArcPort);
  client->connectDevice("a1", 40000);
  // The announcement itself sent nothing, as the type already told the ring count, so all three
  // messages come from connectDevice().
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].message.address, "/sys/host");
  EXPECT_EQ(sent[1].message.address, "/sys/port");
  EXPECT_EQ(sent[2].message.address, "/sys/prefix");
  // The device is asked to use "/arc", which differs from the "/monome" a new record starts with.
  EXPECT_EQ(sent[2].message.args, (std::vector<OSCArgument>{std::string("/arc")}));

  // The device has the last word on its prefix: "other/" is normalised to "/other" and used for
  // the maps from then on.
  feed("127.0.0.1", kArcPort, "/sys/prefix", {std::string("other/")});
  LevelMap levels{};
  levels[3] = 9;
  client->sendRingMap("a1", 2, levels);
  // An unknown id sends nothing, so the count below grows by one only.
  client->sendRingMap("nobody", 2, levels);
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[3].message.address, "/other/ring/map");
  // The ring number comes first and its 64 levels follow, so level i is argument i + 1 and
  // levels[3] is found at 4.
  ASSERT_EQ(sent[3].message.args.size(), 65u);
  EXPECT_EQ(*sent[3].message.intArg(0), 2);
  EXPECT_EQ(*sent[3].message.intArg(4), 9);
}

TEST(SerialOSCClient, WithoutSocketNothingHappens)
{
  // A null socket is allowed: start() and poll() return without effect, and the local port reads
  // 0.
  UDPSerialOSCClient client(nullptr, kDaemon);
  client.start();
  client.poll();
  EXPECT_EQ(client.localPort(), 0);
}
}  // namespace kelvaro
