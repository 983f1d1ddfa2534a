// MIDI message makers and accessors.
#include "platform/iplug/IMidiMsg.h"

#include <algorithm>
#include <cmath>

namespace iplug
{
namespace
{
// Packs channel messages into a status byte and two 7-bit data bytes, and unpacks them again. The
// makers replace the whole message, offset included, and limit numbers to their range instead of
// masking them. The accessors check the message kind through StatusMsg first, since the same data
// byte means different things in different kinds.
uint8_t Status(IMidiMsg::EStatusMsg kind, int channel)
{
  return static_cast<uint8_t>((kind << 4) | (std::clamp(channel, 0, 15)));
}
uint8_t Data(int value) { return static_cast<uint8_t>(std::clamp(value, 0, 127)); }
}  // namespace

void IMidiMsg::MakeNoteOnMsg(int noteNumber, int velocity, int offset, int channel)
{
  *this = IMidiMsg(offset, Status(kNoteOn, channel), Data(noteNumber), Data(velocity));
}

void IMidiMsg::MakeNoteOffMsg(int noteNumber, int offset, int channel, int velocity)
{
  *this = IMidiMsg(offset, Status(kNoteOff, channel), Data(noteNumber), Data(velocity));
}

// Channel comes before offset here, the reverse of the note and aftertouch makers; both are int,
// so swapped arguments still compile.
void IMidiMsg::MakePitchWheelMsg(double value, int channel, int offset)
{
  const double v = std::isfinite(value) ? std::clamp(value, -1., 1.) : 0.;
  // Full up would be 8192 + 8192 = 16384, one more than 14 bits hold, hence the upper limit. A
  // value of 0.5 gives 12288, sent as low byte 0 and high byte 96.
  const int bend = std::clamp(8192 + static_cast<int>(std::lround(v * 8192.)), 0, 16383);
  *this =
    IMidiMsg(offset, Status(kPitchWheel, channel), static_cast<uint8_t>(bend & 0x7F), static_cast<uint8_t>(bend >> 7));
}

void IMidiMsg::MakeControlChangeMsg(int controller, int value, int channel, int offset)
{
  *this = IMidiMsg(offset, Status(kControlChange, channel), Data(controller), Data(value));
}

void IMidiMsg::MakeProgramChange(int program, int channel, int offset)
{
  *this = IMidiMsg(offset, Status(kProgramChange, channel), Data(program), 0);
}

void IMidiMsg::MakeChannelATMsg(int pressure, int offset, int channel)
{
  *this = IMidiMsg(offset, Status(kChannelAftertouch, channel), Data(pressure), 0);
}

void IMidiMsg::MakePolyATMsg(int noteNumber, int pressure, int offset, int channel)
{
  *this = IMidiMsg(offset, Status(kPolyAftertouch, channel), Data(noteNumber), Data(pressure));
}

IMidiMsg::EStatusMsg IMidiMsg::StatusMsg() const
{
  const int kind = mStatus >> 4;
  // A status of 0xF8 gives 15 and one below 0x80 gives less than 8, so both end as kNone.
  return kind >= kNoteOff && kind <= kPitchWheel ? static_cast<EStatusMsg>(kind) : kNone;
}

int IMidiMsg::NoteNumber() const
{
  const EStatusMsg kind = StatusMsg();
  return kind == kNoteOn || kind == kNoteOff || kind == kPolyAftertouch ? mData1 : -1;
}

// A note on with velocity 0 stays kNoteOn and returns 0 here; treating it as a note off, as MIDI
// does, is left to the caller.
int IMidiMsg::Velocity() const
{
  const EStatusMsg kind = StatusMsg();
  return kind == kNoteOn || kind == kNoteOff ? mData2 : -1;
}

int IMidiMsg::PolyAfterTouch() const { return StatusMsg() == kPolyAftertouch ? mData2 : -1; }
int IMidiMsg::ChannelAfterTouch() const { return StatusMsg() == kChannelAftertouch ? mData1 : -1; }
int IMidiMsg::Program() const { return StatusMsg() == kProgramChange ? mData1 : -1; }
int IMidiMsg::ControlChangeIdx() const { return StatusMsg() == kControlChange ? mData1 : -1; }
double IMidiMsg::ControlChange() const { return StatusMsg() == kControlChange ? mData2 / 127. : -1.; }

double IMidiMsg::PitchWheel() const
{
  // 0 is also the centred wheel, so only StatusMsg tells the two apart.
  if (StatusMsg() != kPitchWheel)
    return 0.;
  const int bend = (mData2 << 7) | mData1;
  return (bend - 8192) / 8192.;
}
}  // namespace iplug
