// Arc and grid drivers: range checks, level limits, dirty rings and blocks, and input for their own device.
#include "controllers/kelvaro/MonomeDevices.h"
#include "tests/controllers/kelvaro/FakeTransports.h"

#include <gtest/gtest.h>

namespace kelvaro
{
namespace
{
using test::FakeSerialOSCClient;

// Runs the arc and grid drivers against the fake client and compares the maps they send and the
// events they pass on. Setting an LED changes only the driver's memory; flush() then sends a map
// for each dirty ring or 8 by 8 block, which is why the tests clear client.maps before the flush
// they want to measure. Each driver registers itself as the client's listener when it is built.
// The tests call its listener methods directly with records made by Device(), whose id decides
// whether the driver reacts.
struct ArcEvents final : ArcSurface::Listener
{
  void onArcEvent(const ArcEvent& e) override { events.push_back(e); }
  void onConnected(ArcSurface::Info i) override { connected.push_back(i.ringCount); }
  void onDisconnected() override { ++disconnects; }
  std::vector<ArcEvent> events;
  std::vector<int> connected;
  int disconnects = 0;
};

// Only keys are kept, as the grid tests read a changed size from info() and not from the
// connection callbacks.
struct GridEvents final : GridSurface::Listener
{
  void onGridKey(const GridKeyEvent& e) override { keys.push_back(e); }
  void onConnected(GridSurface::Info) override {}
  void onDisconnected() override {}
  std::vector<GridKeyEvent> keys;
};

SerialOSCDevice Device(const std::string& id, int kind, int rings, int w = 0, int h = 0)
{
  SerialOSCDevice d;
  d.id = id;
  d.kind = kind;
  d.ringCount = rings;
  d.width = w;
  d.height = h;
  return d;
}
}  // namespace

TEST(MonomeArc, RangesLimitsAndFlushRule)
{
  FakeSerialOSCClient client;
  MonomeArcDevice arc(&client, "a", 4);
  EXPECT_EQ(client.listener(), &arc);
  EXPECT_EQ(client.starts, 1);

  arc.flush();
  EXPECT_EQ(client.maps.size(), 4u) << "every ring starts dirty";
  client.maps.clear();
  // The first flush cleaned all four rings, so a second one with no change between must send
  // nothing.
  arc.flush();
  EXPECT_TRUE(client.maps.empty());

  // Rings run from 0 to 3 and LEDs from 0 to 63 here, so all three calls miss. They must not mark
  // a ring dirty either, or the flush would send a map.
  arc.setLed(0, 64, 5);
  arc.setLed(4, 0, 5);
  arc.setLed(-1, 0, 5);
  arc.flush();
  EXPECT_TRUE(client.maps.empty());

  // 20 is above the highest level and is stored as 15, the limit of a 16-step LED.
  arc.setLed(0, 3, 20);
  EXPECT_EQ(arc.level(0, 3), 15);
  arc.setRingAll(2, 7);
  arc.flush();
  // Only rings 0 and 2 were touched, and they are sent in ring order.
  ASSERT_EQ(client.maps.size(), 2u);
  EXPECT_EQ(client.maps[0].a, 0);
  EXPECT_EQ(client.maps[0].levels[3], 15);
  EXPECT_EQ(client.maps[1].a, 2);
  EXPECT_EQ(client.maps[1].levels[63], 7);
}

TEST(MonomeArc, ZeroRingsIsOneAndReannouncementResizes)
{
  FakeSerialOSCClient client;
  client.port = 40000;
  MonomeArcDevice one(&client, "x", 0);
  EXPECT_EQ(one.info().ringCount, 1);
  EXPECT_EQ(one.info().ledsPerRing, 64);

  MonomeArcDevice arc(&client, "a", 4);
  ArcEvents listener;
  arc.setListener(&listener);
  arc.setRingAll(1, 9);
  // Rings 1 and 3 get the same level so that the resize below shows one ring kept and one lost.
  arc.setRingAll(3, 9);
  arc.flush();
  client.maps.clear();

  // Going from 4 rings to 2 keeps ring 1 with its level 9 and drops ring 3. It also connects the
  // device to the client's port and reports the new count.
  arc.deviceChanged(Device("a", 1, 2));
  EXPECT_TRUE(arc.connected());
  EXPECT_EQ(arc.info().ringCount, 2);
  EXPECT_EQ(arc.level(1, 0), 9);
  EXPECT_EQ(client.connects, std::vector<std::string>{"a:40000"});
  EXPECT_EQ(listener.connected, std::vector<int>{2});

  // Growing back to 4 adds rings 2 and 3 anew, so ring 3 reads 0 and not its former 9. Only these
  // two are dirty; rings 0 and 1 were sent before and did not change.
  arc.deviceChanged(Device("a", 1, 4));
  EXPECT_EQ(arc.level(3, 0), 0) << "new rings are dark";
  arc.flush();
  ASSERT_EQ(client.maps.size(), 2u) << "new rings are dirty";
  EXPECT_EQ(client.maps[0].a, 2);

  arc.deviceChanged(Device("other", 1, 1));
  EXPECT_EQ(arc.info().ringCount, 4);
  // The removal is matched by id, so the ring count of 0 in this record does not matter.
  arc.deviceRemoved(Device("a", 1, 0));
  EXPECT_FALSE(arc.connected());
  EXPECT_EQ(listener.disconnects, 1);
}

TEST(MonomeArc, InputForItsOwnDeviceOnly)
{
  FakeSerialOSCClient client;
  MonomeArcDevice arc(&client, "a", 2);
  ArcEvents listener;
  // Input that arrives before a listener is set is dropped, not kept for later.
  arc.encoderDelta(Device("a", 1, 2), 0, 3);
  EXPECT_TRUE(listener.events.empty());
  arc.setListener(&listener);
  arc.encoderDelta(Device("a", 1, 2), 1, -2);
  // With two rings the valid indexes are 0 and 1, so ring 2 is ignored, as is the turn from device
  // "b" after it.
  arc.encoderDelta(Device("a", 1, 2), 2, 1);
  arc.encoderDelta(Device("b", 1, 2), 0, 1);
  arc.encoderKey(Device("a", 1, 2), 0, true);
  arc.encoderKey(Device("a", 1, 2), 0, false);
  ASSERT_EQ(listener.events.size(), 3u);
  EXPECT_EQ(listener.events[0].delta, -2.f);
  // keyState is -1 for a turn and for a release; the press on ring 0 gives 0. A value of 0
  // therefore means a pressed key, not its absence.
  EXPECT_EQ(listener.events[0].keyState, -1);
  EXPECT_EQ(listener.events[1].keyState, 0);
  EXPECT_EQ(listener.events[2].keyState, -1);
  EXPECT_EQ(listener.events[2].delta, 0.f);
}

TEST(MonomeArc, DestructionLeavesAnotherListenerAlone)
{
  FakeSerialOSCClient client;
  {
    MonomeArcDevice arc(&client, "a", 2);
  }
  EXPECT_EQ(client.listener(), nullptr);
  FakeSerialOSCClient other;
  {
    MonomeArcDevice arc(&client, "a", 2);
    client.setListener(nullptr);
    // Locals are destroyed in reverse order, so the grid goes first and removes itself. The arc
    // follows, but it is no longer the registered listener and must not touch the registration.
    MonomeGridDevice grid(&client, "g", 8, 8);
  }
  EXPECT_EQ(client.listener(), nullptr);
}

TEST(MonomeGrid, ColourLevels)
{
  // The level comes from the top byte alone: 0x0A gives 10 and 0xFF ends at 15, while a white with
  // a zero top byte gives 0.
  EXPECT_EQ(MonomeGridDevice::LevelOfColour(0x00FFFFFF), 0);
  EXPECT_EQ(MonomeGridDevice::LevelOfColour(0x0A000000), 10);
  EXPECT_EQ(MonomeGridDevice::LevelOfColour(0xFF000000), 15);
  EXPECT_EQ(MonomeGridDevice::LevelOfColour(0x01000000), 1);
}

TEST(MonomeGrid, BlocksAndFlushRule)
{
  FakeSerialOSCClient client;
  MonomeGridDevice grid(&client, "g", 16, 8);
  grid.flush();
  // A 16 by 8 grid is two blocks of 8 by 8, and both start dirty.
  EXPECT_EQ(client.maps.size(), 2u);
  client.maps.clear();

  // Column 9, row 3 lies in the block that starts at x 8. Inside that block it is column 1 of row
  // 3, so its index is 3 * 8 + 1 = 25.
  grid.setLed({9, 3}, 0x0A000000);
  // Column 16 is one past the last, so this call must change nothing.
  grid.setLed({16, 0}, 0x0F000000);
  grid.flush();
  ASSERT_EQ(client.maps.size(), 1u);
  EXPECT_EQ(client.maps[0].a, 8);
  EXPECT_EQ(client.maps[0].b, 0);
  EXPECT_EQ(client.maps[0].levels[3 * 8 + 1], 10);

  MonomeGridDevice odd(&client, "o", 10, 10);
  odd.setAll(0x05000000);
  // The arguments count blocks, not cells. Block (1, 1) starts at cell (8, 8), and a 10 by 10 grid
  // fills just its first two rows and columns; the rest stays 0.
  const LevelMap quad = odd.quadLevels(1, 1);
  EXPECT_EQ(quad[0], 5);
  EXPECT_EQ(quad[1 * 8 + 1], 5);
  EXPECT_EQ(quad[2], 0);
  EXPECT_EQ(quad[2 * 8], 0);
  client.maps.clear();
  odd.flush();
  EXPECT_EQ(client.maps.size(), 4u);
}

TEST(MonomeGrid, RowsAndKeys)
{
  FakeSerialOSCClient client;
  MonomeGridDevice grid(&client, "g", 8, 8);
  // The empty second row still takes its place, so the third row's value lands at index 2 * 8 =
  // 16.
  grid.setRows({{0x01000000, 0x02000000}, {}, {0x03000000}});
  grid.setRow(9, {0x0F000000});
  EXPECT_EQ(grid.quadLevels(0, 0)[1], 2);
  EXPECT_EQ(grid.quadLevels(0, 0)[16], 3);

  GridEvents listener;
  grid.setListener(&listener);
  // x 8 is outside a grid 8 wide, so only the press and release at 3,7 reach the listener.
  grid.gridKey(Device("g", 0, 0, 8, 8), 8, 0, true);
  grid.gridKey(Device("g", 0, 0, 8, 8), 3, 7, true);
  grid.gridKey(Device("g", 0, 0, 8, 8), 3, 7, false);
  ASSERT_EQ(listener.keys.size(), 2u);
  EXPECT_EQ(listener.keys[0].value, 1.f);
  EXPECT_FALSE(listener.keys[1].down);

  // A new size discards the old picture: index 1 held 2 above and now reads 0.
  grid.deviceChanged(Device("g", 0, 0, 16, 16));
  EXPECT_EQ(grid.info().width, 16);
  EXPECT_EQ(grid.quadLevels(0, 0)[1], 0) << "a new size starts dark";
}
}  // namespace kelvaro
