// A three-byte MIDI channel message with its sample offset in the block, plus makers and accessors.
#pragma once

#include <cstdint>

namespace iplug
{
struct IMidiMsg
{
  enum EStatusMsg
  {
    kNone = 0,
    kNoteOff = 8,
    kNoteOn = 9,
    kPolyAftertouch = 10,
    kControlChange = 11,
    kProgramChange = 12,
    kChannelAftertouch = 13,
    kPitchWheel = 14,
  };

  int mOffset = 0;
  uint8_t mStatus = 0;
  uint8_t mData1 = 0;
  uint8_t mData2 = 0;

  IMidiMsg() = default;
  IMidiMsg(int offset, uint8_t status, uint8_t data1, uint8_t data2)
    : mOffset(offset), mStatus(status), mData1(data1), mData2(data2)
  {
  }

  // Makers take 0-based channels (0..15) and 7-bit values; out-of-range arguments are limited to their range.
  void MakeNoteOnMsg(int noteNumber, int velocity, int offset, int channel = 0);
  void MakeNoteOffMsg(int noteNumber, int offset, int channel = 0, int velocity = 0);
  // value -1..1, the 14-bit centre 8192 at 0.
  void MakePitchWheelMsg(double value, int channel = 0, int offset = 0);
  void MakeControlChangeMsg(int controller, int value, int channel = 0, int offset = 0);
  void MakeProgramChange(int program, int channel = 0, int offset = 0);
  void MakeChannelATMsg(int pressure, int offset, int channel = 0);
  void MakePolyATMsg(int noteNumber, int pressure, int offset, int channel = 0);
  void Clear() { *this = IMidiMsg(); }

  // kNone for anything that is not a channel voice message.
  EStatusMsg StatusMsg() const;
  int Channel() const { return mStatus & 0x0F; }
  // -1 unless the message is a note on, note off or poly aftertouch.
  int NoteNumber() const;
  int Velocity() const;
  int PolyAfterTouch() const;
  int ChannelAfterTouch() const;
  int Program() const;
  int ControlChangeIdx() const;
  // The controller value 0..127 as 0..1.
  double ControlChange() const;
  // -1..1 (8192 is 0).
  double PitchWheel() const;
};
}  // namespace iplug
