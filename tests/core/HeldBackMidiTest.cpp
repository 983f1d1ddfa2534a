// The held-back MIDI's room under floods far beyond it: what plays is the flood in order with only messages left out,
// no note is left sounding that the whole flood would have ended, and the last value of each controller survives.
#include "core/HeldBackMidi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
using Msg = iplug::IMidiMsg;

// The channel runs from 0 to 15 and fills the low half of the status byte, so On(3, 70) has status
// 0x93. The fixed velocity of 100 matters only in not being zero, which would make it a note-off.
Msg On(int channel, int note) { return Msg(0, uint8_t(0x90 | channel), uint8_t(note), 100); }
Msg Off(int channel, int note) { return Msg(0, uint8_t(0x80 | channel), uint8_t(note), 0); }
Msg Cc(int channel, int cc, int value) { return Msg(0, uint8_t(0xB0 | channel), uint8_t(cc), uint8_t(value)); }
// Splits a 14-bit value into its low and high seven bits: 8192 becomes data bytes 0 and 64.
// LastValues joins them again in the same order.
Msg Bend(int channel, int value) { return Msg(0, uint8_t(0xE0 | channel), uint8_t(value & 0x7f), uint8_t(value >> 7)); }

// The sample offset is left out of the comparison; the flood test checks it separately.
bool Same(const Msg& a, const Msg& b) { return a.mStatus == b.mStatus && a.mData1 == b.mData1 && a.mData2 == b.mData2; }

// The notes sounding after messages, from those sounding before; as the plug-in plays them, whatever the channel.
std::bitset<128> Sounding(std::bitset<128> notes, const std::vector<Msg>& messages)
{
  for (const Msg& m : messages)
  {
    // A note-on with velocity zero ends a note, as MIDI defines it, so it counts as an off here.
    const bool on = m.StatusMsg() == Msg::kNoteOn && m.mData2 != 0;
    const bool off = m.StatusMsg() == Msg::kNoteOff || (m.StatusMsg() == Msg::kNoteOn && m.mData2 == 0);
    // The set is indexed by note number alone, so an off on channel 3 ends a note begun on channel
    // 0. Other kinds of message leave the set as it is.
    if (on || off)
      notes.set(m.mData1, on);
  }
  return notes;
}

// The last value of every control change and pitch bend.
std::map<int, int> LastValues(const std::vector<Msg>& messages)
{
  // Keys hold the whole status byte above the controller number, which keeps channels and kinds
  // apart: controller 74 on channel 0 is 0xB04A, and the bend of channel 2 is 0xE200. Later
  // messages overwrite earlier ones, so the last value remains.
  std::map<int, int> last;
  for (const Msg& m : messages)
    if (m.StatusMsg() == Msg::kControlChange)
      last[m.mStatus << 8 | m.mData1] = m.mData2;
    else if (m.StatusMsg() == Msg::kPitchWheel)
      last[m.mStatus << 8] = m.mData1 | m.mData2 << 7;
  return last;
}

// One stream of messages with the notes already held when it begins; the name labels failures and
// also picks out the random mix in the test.
struct Flood
{
  std::string what;
  std::bitset<128> soundingBefore;
  std::vector<Msg> messages;
};

std::vector<Flood> Floods()
{
  std::vector<Flood> floods;
  // The fixed seed gives the same floods on each run, so a failure can be repeated.
  std::mt19937 random(80);
  {
    Flood f{"notes begun and ended, four a block, through a long restore", {}, {}};
    // Each block begins four notes and ends the four of the block before: block 1 begins 40 to 43
    // and ends 36 to 39. The notes go round a range of 48, from 36 to 83.
    for (int block = 0; block < 3000; ++block)
      for (int i = 0; i < 4; ++i)
      {
        const int note = 36 + (block * 4 + i) % 48;
        f.messages.push_back(On(0, note));
        f.messages.push_back(Cc(0, 74, int(random() % 128)));
        if (block > 0)
          f.messages.push_back(Off(0, 36 + ((block - 1) * 4 + i) % 48));
      }
    // The last block has no successor to end its notes. 2999 * 4 % 48 is 44, so these are the offs
    // for 80 to 83, and the whole flood leaves nothing sounding.
    for (int i = 0; i < 4; ++i)
      f.messages.push_back(Off(0, 36 + (2999 * 4 + i) % 48));
    floods.push_back(std::move(f));
  }
  {
    Flood f{"notes held before the restore, ended behind thousands of controllers", {}, {}};
    for (int note : {60, 62, 64, 65})
      f.soundingBefore.set(size_t(note));
    // Every third message is a pitch bend, and the others alternate by the parity of i between
    // controllers 1 and 74. The four note-offs that matter arrive only after 9000 of these.
    for (int i = 0; i < 9000; ++i)
      f.messages.push_back(i % 3 == 2 ? Bend(int(i % 16), int(random() % 16384))
                                      : Cc(i % 4, i % 2 ? 1 : 74, int(random() % 128)));
    for (int note : {60, 62, 64, 65})
      f.messages.push_back(Off(0, note));
    floods.push_back(std::move(f));
  }
  {
    Flood f{"every note of every channel ended, twice, then a new note begun and ended", {}, {}};
    f.soundingBefore.set();
    // Two rounds of 16 channels and 128 notes make 4096 note-offs, most of them for notes that
    // have already ended. The pair after them shows whether a new note still gets its off.
    for (int round = 0; round < 2; ++round)
      for (int channel = 0; channel < 16; ++channel)
        for (int note = 0; note < 128; ++note)
          f.messages.push_back(Off(channel, note));
    f.messages.push_back(On(3, 70));
    f.messages.push_back(Off(3, 70));
    floods.push_back(std::move(f));
  }
  {
    Flood f{"controllers of every number on every channel, three times, then notes ended", {}, {}};
    f.soundingBefore.set();
    // Controllers stop at 119 because MIDI reserves 120 to 127 for channel mode messages. Three
    // rounds make 5760 messages, of which only the last round's values have to survive.
    for (int round = 0; round < 3; ++round)
      for (int channel = 0; channel < 16; ++channel)
        for (int cc = 0; cc < 120; ++cc)
          f.messages.push_back(Cc(channel, cc, int(random() % 128)));
    // The random channel does not change the outcome, since Sounding goes by note number alone.
    for (int note = 0; note < 128; ++note)
      f.messages.push_back(Off(int(random() % 16), note));
    floods.push_back(std::move(f));
  }
  {
    Flood f{"a random mix of notes, controllers, pressure and program changes", {}, {}};
    for (int note = 40; note < 80; note += 3)
      f.soundingBefore.set(size_t(note));
    for (int i = 0; i < 40000; ++i)
    {
      const int channel = int(random() % 16);
      const int note = 30 + int(random() % 60);
      switch (random() % 7)
      {
        case 0: f.messages.push_back(On(channel, note)); break;
        case 1: f.messages.push_back(Off(channel, note)); break;
        // The second way of ending a note, so both forms of note-off are mixed into the flood.
        case 2: f.messages.push_back(Msg(0, uint8_t(0x90 | channel), uint8_t(note), 0)); break;
        case 3: f.messages.push_back(Cc(channel, int(random() % 128), int(random() % 128))); break;
        case 4: f.messages.push_back(Msg(0, uint8_t(0xA0 | channel), uint8_t(note), uint8_t(random() % 128))); break;
        case 5: f.messages.push_back(Msg(0, uint8_t(0xD0 | channel), uint8_t(random() % 128), 0)); break;
        default: f.messages.push_back(Msg(0, uint8_t(0xC0 | channel), uint8_t(random() % 128), 0)); break;
      }
    }
    floods.push_back(std::move(f));
  }
  return floods;
}

TEST(HeldBackMidi, FloodsBeyondTheRoomLoseNoNoteOffAndKeepTheirOrder)
{
  for (const Flood& f : Floods())
  {
    SCOPED_TRACE(f.what);
    // A flood that fitted the room would prove nothing about what is dropped, so a larger capacity
    // has to fail here rather than pass unnoticed.
    ASSERT_GT(f.messages.size(), HeldBackMidi::kCapacity);
    auto held = std::make_unique<HeldBackMidi>();
    for (const Msg& m : f.messages)
      held->Keep(m);
    std::vector<Msg> played;
    held->PlayAll([&](const Msg& m) { played.push_back(m); });
    // Playing also empties the room.
    EXPECT_EQ(held->Count(), 0u);

    // The flood in order, with only messages left out.
    size_t at = 0;
    for (const Msg& m : played)
    {
      EXPECT_EQ(m.mOffset, 0);
      // Finds each played message at the earliest place after the previous match. If the played
      // list is the flood with messages left out, this search reaches its end; a swapped or
      // invented message runs off the end instead.
      while (at < f.messages.size() && !Same(f.messages[at], m))
        ++at;
      ASSERT_LT(at, f.messages.size()) << "a message played out of order or never sent";
      ++at;
    }
    const std::bitset<128> whole = Sounding(f.soundingBefore, f.messages);
    const std::bitset<128> kept = Sounding(f.soundingBefore, played);
    // Only one direction counts: a note that sounds after the kept messages but not after the
    // whole flood is hanging. A note the flood would leave on may be missing from the kept
    // messages.
    EXPECT_EQ((kept & ~whole).count(), 0u) << "hanging: " << (kept & ~whole);
    // The random mix is held to the order and hanging-note checks only, not to the last values.
    // The prefix must match the start of its description in Floods.
    if (f.what.rfind("a random mix", 0) != 0)
    {
      EXPECT_EQ(LastValues(played), LastValues(f.messages)) << "every controller keeps its last value";
    }
  }
}

bool IsSustain(const Msg& m) { return m.StatusMsg() == Msg::kControlChange && m.mData1 == 64; }

// Builds the same key as LastValues, so the two must change together.
int CcKey(int channel, int cc) { return (0xB0 | channel) << 8 | cc; }
int BendKey(int channel) { return (0xE0 | channel) << 8; }

// Unlike a Flood, a case starts with no notes sounding, and it names the controllers to check
// instead of requiring them all.
struct FullRoomCase
{
  std::string what;
  std::vector<Msg> messages;
  // The controllers whose last value must play, as LastValues keys them.
  std::vector<int> lastValues;
};

std::vector<FullRoomCase> FullRoomCases()
{
  std::vector<FullRoomCase> cases;
  std::mt19937 random(85);
  {
    FullRoomCase c{"the sustain pedal let up before some note-offs and put down after them, among cutoff values",
                   {},
                   {CcKey(0, 74), CcKey(0, 64)}};
    // Every tenth round sends note-on, cutoff, pedal up, note-off, pedal down. Losing either pedal
    // message would make a note-off meet the wrong pedal. That gives 1200 sustain messages among
    // 19200.
    for (int i = 0; i < 6000; ++i)
    {
      const int note = 36 + i % 48;
      c.messages.push_back(On(0, note));
      c.messages.push_back(Cc(0, 74, int(random() % 128)));
      if (i % 10 == 0)
        c.messages.push_back(Cc(0, 64, 0));
      c.messages.push_back(Off(0, note));
      if (i % 10 == 0)
        c.messages.push_back(Cc(0, 64, 127));
    }
    cases.push_back(std::move(c));
  }
  {
    FullRoomCase c{"a cutoff after a stream of parameter numbers and data entry", {}, {CcKey(0, 74)}};
    // Each round sends the four messages in this order, 20000 in all. Only the single cutoff sent
    // after them is checked for its last value.
    for (int i = 0; i < 5000; ++i)
      for (const auto& [cc, value] : {std::pair{99, 0}, {98, i % 128}, {6, int(random() % 128)}, {38, 0}})
        c.messages.push_back(Cc(0, cc, value));
    c.messages.push_back(Cc(0, 74, 77));
    cases.push_back(std::move(c));
  }
  {
    FullRoomCase c{"a cutoff, a room full of note-ons, then their note-offs", {}, {CcKey(0, 74)}};
    // The cutoff is the oldest message here and has 12000 notes behind it, so dropping from the
    // front would lose its only value.
    c.messages.push_back(Cc(0, 74, 5));
    for (int i = 0; i < 6000; ++i)
      c.messages.push_back(On(i % 16, 20 + i % 80));
    for (int i = 0; i < 6000; ++i)
      c.messages.push_back(Off(i % 16, 20 + i % 80));
    cases.push_back(std::move(c));
  }
  {
    FullRoomCase c{"pitch bends and pressure of every channel, and pedals, among notes", {}, {}};
    // Asks for 32 last values, a bend and a pedal for each channel.
    for (int channel = 0; channel < 16; ++channel)
      c.lastValues.insert(c.lastValues.end(), {BendKey(channel), CcKey(channel, 64)});
    for (int i = 0; i < 4000; ++i)
    {
      const int channel = i % 16;
      c.messages.push_back(On(channel, 30 + i % 60));
      // i / 16 counts rounds over the channels. Round 0 of every four puts the pedal down, round 1
      // lets it up, and rounds 2 and 3 send none. The 250 rounds end on a pedal up.
      if ((i / 16) % 4 < 2)
        c.messages.push_back(Cc(channel, 64, (i / 16) % 4 == 0 ? 127 : 0));
      c.messages.push_back(Bend(channel, int(random() % 16384)));
      c.messages.push_back(Msg(0, uint8_t(0xD0 | channel), uint8_t(random() % 128), 0));
      // Ends the note half a cycle away: note 30 begins at i = 0 and its off comes at i = 30, on
      // channel 14 instead of 0. Sounding matches them by number only.
      c.messages.push_back(Off(channel, 30 + (i + 30) % 60));
    }
    cases.push_back(std::move(c));
  }
  return cases;
}

// The room full, with fewer sustain messages than it holds: every one plays, and each note-off meets the pedal of
// its channel as it was sent (down before the flood); no note is left sounding, and the chosen controllers' last
// values play.
TEST(HeldBackMidi, AFullRoomKeepsThePedalsOrderAndEachControllersLastValue)
{
  for (const FullRoomCase& c : FullRoomCases())
  {
    SCOPED_TRACE(c.what);
    ASSERT_GT(c.messages.size(), HeldBackMidi::kCapacity);
    auto held = std::make_unique<HeldBackMidi>();
    for (const Msg& m : c.messages)
      held->Keep(m);
    std::vector<Msg> played;
    held->PlayAll([&](const Msg& m) { played.push_back(m); });
    std::array<bool, 16> sentDown, playedDown;
    // Both sides start with the pedal down, so a first pedal up that gets lost shows as a
    // difference at the next played note-off.
    sentDown.fill(true);
    playedDown.fill(true);
    size_t at = 0;
    size_t offsMeetingAnotherPedal = 0;
    for (const Msg& m : played)
    {
      // Messages passed over were left out. A pedal message among them moves only the sent side,
      // and the two sides then differ until a pedal message plays on that channel.
      for (; at < c.messages.size() && !Same(c.messages[at], m); ++at)
        if (IsSustain(c.messages[at]))
          sentDown[size_t(c.messages[at].Channel())] = c.messages[at].mData2 >= 64;
      ASSERT_LT(at, c.messages.size()) << "a message played out of order or never sent";
      // A pedal message that played sets both sides alike.
      if (IsSustain(m))
        sentDown[size_t(m.Channel())] = playedDown[size_t(m.Channel())] = m.mData2 >= 64;
      if (m.StatusMsg() == Msg::kNoteOff && playedDown[size_t(m.Channel())] != sentDown[size_t(m.Channel())])
        ++offsMeetingAnotherPedal;
      ++at;
    }
    EXPECT_EQ(offsMeetingAnotherPedal, 0u);
    // The order check alone would miss a lost pedal message with no note-off after it, so the
    // counts are compared too.
    EXPECT_EQ(std::count_if(played.begin(), played.end(), IsSustain),
              std::count_if(c.messages.begin(), c.messages.end(), IsSustain));
    EXPECT_EQ(Sounding({}, played) & ~Sounding({}, c.messages), std::bitset<128>()) << "notes left sounding";
    const std::map<int, int> sent = LastValues(c.messages), kept = LastValues(played);
    for (const int key : c.lastValues)
    {
      ASSERT_EQ(sent.count(key), 1u) << key;
      // -1 stands for a controller that did not play; no real value is negative, so it cannot
      // match by chance.
      EXPECT_EQ(kept.count(key) ? kept.at(key) : -1, sent.at(key)) << "the last value of " << std::hex << key;
    }
  }
}

TEST(HeldBackMidi, WithRoomEverythingPlaysAndClearForgetsIt)
{
  HeldBackMidi held;
  // The list includes a cutoff that is soon replaced and a repeated note-off. Both must come back,
  // since nothing may be thinned out while there is room.
  const std::vector<Msg> messages = {On(0, 60), Cc(0, 74, 3), Cc(0, 74, 9), Off(0, 60), Off(0, 60), On(1, 61)};
  for (const Msg& m : messages)
    EXPECT_TRUE(held.Keep(m));
  std::vector<Msg> played;
  held.PlayAll([&](const Msg& m) { played.push_back(m); });
  ASSERT_EQ(played.size(), messages.size());
  for (size_t i = 0; i < played.size(); ++i)
    EXPECT_TRUE(Same(played[i], messages[i])) << i;

  // Reuses the room after PlayAll, so this also covers keeping a message in a room that has been
  // emptied.
  held.Keep(On(0, 62));
  held.Clear();
  played.clear();
  held.PlayAll([&](const Msg& m) { played.push_back(m); });
  EXPECT_TRUE(played.empty());
}
}  // namespace
