// MIDI message makers and accessors.
#include "platform/iplug/IMidiMsg.h"

#include <gtest/gtest.h>

using iplug::IMidiMsg;

namespace
{
// Builds each kind of message with its maker and reads it back through the accessors, then checks
// that out-of-range arguments are limited.
TEST(IMidiMsgTest, MakersAndAccessorsAgree)
{
  IMidiMsg msg;
  msg.MakeNoteOnMsg(60, 100, 5, 15);
  EXPECT_EQ(msg.StatusMsg(), IMidiMsg::kNoteOn);
  EXPECT_EQ(msg.Channel(), 15);
  EXPECT_EQ(msg.NoteNumber(), 60);
  EXPECT_EQ(msg.Velocity(), 100);
  EXPECT_EQ(msg.mOffset, 5);

  msg.MakeNoteOffMsg(61, 0, 2);
  EXPECT_EQ(msg.StatusMsg(), IMidiMsg::kNoteOff);
  EXPECT_EQ(msg.NoteNumber(), 61);

  msg.MakeControlChangeMsg(74, 127, 4);
  // The high nibble 0xB is control change, the low one the channel.
  EXPECT_EQ(msg.mStatus, 0xB4);
  EXPECT_EQ(msg.ControlChangeIdx(), 74);
  EXPECT_EQ(msg.ControlChange(), 1.);
  // Not a note message, hence -1.
  EXPECT_EQ(msg.NoteNumber(), -1);

  msg.MakePitchWheelMsg(0.);
  EXPECT_EQ(msg.mData1, 0);
  // Centre is 8192 = 64 * 128 + 0.
  EXPECT_EQ(msg.mData2, 64);
  msg.MakePitchWheelMsg(-1.);
  EXPECT_EQ(msg.PitchWheel(), -1.);
  msg.MakePitchWheelMsg(1.);
  // Fourteen bits end at 16383, so full up reads 8191 / 8192.
  EXPECT_NEAR(msg.PitchWheel(), 1., 1. / 8192.);

  msg.MakeChannelATMsg(33, 0, 1);
  EXPECT_EQ(msg.ChannelAfterTouch(), 33);
  msg.MakePolyATMsg(40, 50, 0, 1);
  EXPECT_EQ(msg.NoteNumber(), 40);
  EXPECT_EQ(msg.PolyAfterTouch(), 50);
  msg.MakeProgramChange(7, 3);
  EXPECT_EQ(msg.Program(), 7);
  EXPECT_EQ(msg.Channel(), 3);
}

TEST(IMidiMsgTest, OutOfRangeArgumentsStayInsideTheProtocol)
{
  IMidiMsg msg;
  msg.MakeNoteOnMsg(200, -5, 0, 40);
  // Clamped, not masked: 200 & 127 would give 72.
  EXPECT_EQ(msg.NoteNumber(), 127);
  EXPECT_EQ(msg.Velocity(), 0);
  EXPECT_EQ(msg.Channel(), 15);
  msg = IMidiMsg(0, 0xF8, 0, 0);  // clock: not a channel message
  EXPECT_EQ(msg.StatusMsg(), IMidiMsg::kNone);
}
}  // namespace
