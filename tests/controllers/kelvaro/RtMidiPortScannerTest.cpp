// The RtMidi port scanner: message bytes both ways, and a machine without a sequencer.
#include "controllers/kelvaro/RtMidiPortScanner.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace kelvaro
{
// Tests the conversion between MIDI bytes and MIDIPortMessage, and then a scanner with no
// sequencer device to open. The conversions are static and need no port, so they run on any
// machine; the second test is skipped where the device exists. Channels count from 1 in a message
// but from 0 in the low half of the status byte, so 0xB3 is channel 4.
TEST(RtMidiPortScanner, MessageBytes)
{
  MIDIPortMessage m;
  ASSERT_TRUE(RtMidiPortScanner::ParseMessage({0xB3, 21, 64}, m));
  EXPECT_EQ(m.kind, MIDIPortMessage::kControlChange);
  EXPECT_EQ(m.channel, 4);
  EXPECT_EQ(m.number, 21);
  EXPECT_EQ(m.value, 64);
  // A note-on with velocity 0 counts as a note-off, as is usual in MIDI.
  ASSERT_TRUE(RtMidiPortScanner::ParseMessage({0x93, 2, 0}, m));
  EXPECT_EQ(m.kind, MIDIPortMessage::kNoteOff);
  ASSERT_TRUE(RtMidiPortScanner::ParseMessage({0xF0, 0x7E, 0xF7}, m));
  EXPECT_EQ(m.kind, MIDIPortMessage::kSysEx);
  // The SysEx data keeps its opening 0xF0 and closing 0xF7, hence three bytes.
  EXPECT_EQ(m.sysex.size(), 3u);
  // In order: no bytes, a cut-off message, a first byte without the status bit, a pitch bend, a
  // data byte above 127 and a real-time byte. The parser must refuse them all.
  for (const std::vector<unsigned char>& bad : std::vector<std::vector<unsigned char>>{
         {}, {0xB0, 1}, {0x40, 1, 2}, {0xE0, 0, 64}, {0xB0, 200, 1}, {0xF8, 0, 0}})
    EXPECT_FALSE(RtMidiPortScanner::ParseMessage(bad, m));

  EXPECT_EQ(RtMidiPortScanner::EncodeMessage({MIDIPortMessage::kControlChange, 2, 5, 127, {}}),
            (std::vector<unsigned char>{0xB1, 5, 127}));
  // Channel 17 and, below, number 128 are one past their ranges. The result is empty, not a
  // wrapped value.
  EXPECT_TRUE(RtMidiPortScanner::EncodeMessage({MIDIPortMessage::kControlChange, 17, 5, 1, {}}).empty());
  EXPECT_TRUE(RtMidiPortScanner::EncodeMessage({MIDIPortMessage::kNoteOn, 1, 128, 1, {}}).empty());
}

TEST(RtMidiPortScanner, WithoutSequencerFindsNothingAndSaysWhy)
{
  if (::access("/dev/snd/seq", F_OK) == 0)
    GTEST_SKIP() << "this machine has a sequencer";
  struct Counter final : MIDIPortScanner::Listener
  {
    void portAdded(const MIDIPortInfo&) override { ++ports; }
    void portRemoved(const MIDIPortInfo&) override {}
    void messageReceived(const MIDIPortInfo&, const MIDIPortMessage&) override {}
    int ports = 0;
  } counter;
  testing::internal::CaptureStderr();
  {
    RtMidiPortScanner scanner;
    scanner.setListener(&counter);
    scanner.scan();
    // The second scan is there to show that the reason is not printed again.
    scanner.scan();
    scanner.send("any", {MIDIPortMessage::kControlChange, 1, 1, 1, {}});
    EXPECT_FALSE(scanner.available());
    EXPECT_NE(scanner.unavailableReason().find("/dev/snd/seq"), std::string::npos);
  }
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(counter.ports, 0);
  size_t lines = 0;
  for (size_t at = log.find("[Controllers]"); at != std::string::npos; at = log.find("[Controllers]", at + 1))
    ++lines;
  // The limit is one line and not exactly one, because the process may already have printed it.
  EXPECT_LE(lines, 1u) << log;
  testing::internal::CaptureStderr();
  // The factory still returns a scanner without a sequencer, so callers need no special case for
  // such machines.
  EXPECT_NE(MakeMIDIPortScanner(), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "said once";
}
}  // namespace kelvaro
