// Twister driver: position deltas, pushes, banks and side buttons, and what flush sends.
#include "controllers/kelvaro/TwisterDevice.h"
#include "tests/controllers/kelvaro/FakeTransports.h"

#include <gtest/gtest.h>

namespace kelvaro
{
namespace
{
using test::CC;
using test::FakeMIDIPortScanner;

// Feeds MIDI messages to the encoder driver by hand and checks both directions: events and bank
// changes from incoming messages, and outgoing messages in the fake scanner. Values set on the
// driver wait for flush, which sends the current bank's changes since the last flush. Both
// directions share the current bank, so an incoming turn or side button also decides what the next
// flush sends.
struct Events final : EncoderSurface::Listener
{
  void onEncoderEvent(const EncoderEvent& e) override { events.push_back(e); }
  void onConnected(EncoderSurface::Info) override { ++connects; }
  void onDisconnected() override { ++disconnects; }
  std::vector<EncoderEvent> events;
  int connects = 0;
  int disconnects = 0;
};

class TwisterTest : public ::testing::Test
{
protected:
  TwisterTest() { twister.setListener(&listener); }
  void in(const MIDIPortMessage& m) { twister.messageReceived(port, m); }

  // Declared before the driver, which takes its address, so the scanner is built first and
  // destroyed last.
  FakeMIDIPortScanner scanner;
  MIDIPortInfo port{"tw:0", "Midi Fighter Twister"};
  TwisterDevice twister{&scanner, "tw:0"};
  Events listener;
};
}  // namespace

TEST_F(TwisterTest, ValueRules)
{
  twister.flush();
  EXPECT_EQ(scanner.sent.size(), 32u) << "a colour and a value for each encoder of the bank";
  EXPECT_EQ(scanner.sent[0].message.channel, 2);
  EXPECT_EQ(scanner.sent[1].message.channel, 1);
  scanner.sent.clear();
  twister.flush();
  EXPECT_TRUE(scanner.sent.empty());

  // Values are limited to 0 to 1, multiplied by 127 and cut, not rounded: 0.5 gives 63.5 and is
  // sent as 63, 0.25 gives 31.75 and is sent as 31.
  const std::pair<float, int> cases[] = {{0.5f, 63}, {1.f, 127}, {2.f, 127}, {-1.f, 0}, {0.25f, 31}};
  for (const auto& [value, expected] : cases)
  {
    twister.setValue({0, 4}, value, 0x2A000000);
    twister.flush();
    const auto last = scanner.sent.back();
    EXPECT_EQ(last.message.channel, 1);
    EXPECT_EQ(last.message.number, 4);
    EXPECT_EQ(last.message.value, expected) << value;
  }
  EXPECT_EQ(scanner.sent.front().message.value, 42) << "colour number from the top byte, before the value";

  scanner.sent.clear();
  twister.setValue({4, 0}, 1.f, 0);
  twister.setValue({0, 16}, 1.f, 0);
  twister.setValue({2, 0}, 1.f, 0);
  twister.flush();
  EXPECT_TRUE(scanner.sent.empty()) << "out of range, or another bank";
}

TEST_F(TwisterTest, PositionsBecomeDeltas)
{
  in(CC(1, 5, 64));
  EXPECT_TRUE(listener.events.empty()) << "the first position only primes";
  in(CC(1, 5, 66));
  // A repeated position is a delta of 0 and raises no event.
  in(CC(1, 5, 66));
  ASSERT_EQ(listener.events.size(), 1u);
  EXPECT_EQ(listener.events[0].bank, 0);
  EXPECT_EQ(listener.events[0].encoder, 5);
  EXPECT_FLOAT_EQ(listener.events[0].delta, 2.f / 127.f);
  EXPECT_FALSE(listener.events[0].isKey);

  // Controller 21 is 1 x 16 + 5, encoder 5 of bank 1; turning it also makes bank 1 current.
  in(CC(1, 21, 10));
  EXPECT_EQ(twister.currentBank(), 1);
  EXPECT_EQ(listener.events.size(), 1u) << "a bank's first turn primes";
  in(CC(1, 21, 9));
  EXPECT_EQ(listener.events.back().bank, 1);
  EXPECT_EQ(listener.events.back().encoder, 5);

  // None of these three may count: another port, a channel not used for turns, and controller 64,
  // one past the last of 4 x 16 encoders.
  twister.messageReceived({"other", "other"}, CC(1, 21, 40));
  in(CC(3, 21, 40));
  in(CC(1, 64, 40));
  EXPECT_EQ(listener.events.size(), 2u);
}

TEST_F(TwisterTest, PushesAndBanks)
{
  in(CC(2, 3, 127));
  in(CC(2, 3, 0));
  ASSERT_EQ(listener.events.size(), 2u);
  EXPECT_TRUE(listener.events[0].isKey);
  EXPECT_TRUE(listener.events[0].pressed);
  EXPECT_FALSE(listener.events[1].pressed);
  EXPECT_EQ(listener.events[1].encoder, 3);

  // Each button selects a different bank from the one before, so an ignored message would show.
  const std::pair<int, int> sideButtons[] = {{10, 1}, {11, 2}, {13, 3}, {8, 0}, {16, 1}, {29, 2}, {31, 3}, {26, 0}};
  for (const auto& [cc, bank] : sideButtons)
  {
    in(CC(4, cc, 127));
    EXPECT_EQ(twister.currentBank(), bank) << cc;
  }
  // Button 9 selects no bank, and the value 0 for button 10 is a release, which must not select
  // bank 1.
  in(CC(4, 9, 127));
  in(CC(4, 10, 0));
  EXPECT_EQ(twister.currentBank(), 0);
  // Notes on this channel name the bank directly, so 4 is one past the last.
  in({MIDIPortMessage::kNoteOn, 4, 4, 127, {}});
  EXPECT_EQ(twister.currentBank(), 0);
  in({MIDIPortMessage::kNoteOn, 4, 2, 127, {}});
  EXPECT_EQ(twister.currentBank(), 2);

  // setBank limits its argument to 0 to 3 and returns the bank it settled on.
  EXPECT_EQ(twister.setBank(9), 3);
  EXPECT_EQ(twister.setBank(-2), 0);
}

TEST_F(TwisterTest, NewBankResendsEverything)
{
  // Bank 1 is sent once here, so the 32 messages at the end show that a bank change discards the
  // record of what was sent. The first has number 1 x 16 + 0 = 16.
  twister.setBank(1);
  twister.flush();
  twister.setBank(0);
  twister.flush();
  scanner.sent.clear();
  twister.setBank(1);
  twister.flush();
  EXPECT_EQ(scanner.sent.size(), 32u);
  EXPECT_EQ(scanner.sent.front().message.number, 16);
}

TEST_F(TwisterTest, PortPresenceAndListenerRegistration)
{
  EXPECT_EQ(scanner.listener(), &twister);
  // A port with another id does not connect the driver or notify its listener.
  twister.portAdded({"else", "x"});
  EXPECT_FALSE(twister.connected());
  twister.portAdded(port);
  EXPECT_TRUE(twister.connected());
  twister.portRemoved(port);
  EXPECT_FALSE(twister.connected());
  EXPECT_EQ(listener.connects, 1);
  EXPECT_EQ(listener.disconnects, 1);
}
}  // namespace kelvaro
