// MIDI that met the audio block's gate held by another thread standing in for the block (a restore after a pause in
// processing): kept in order for the next time the audio thread holds the gate. The audio thread, and the wrapper's
// thread while no block can run (activation, deactivation); never allocates.
//
// A flood can outlast any fixed room, and a lost note-off leaves its note hanging. When the room is full, what
// changes nothing once everything plays at one instant goes first: a controller value that a later value of the same
// controller replaces, and a note-off of a note that an earlier waiting note-off already let go. If that frees
// nothing, a note-off still gets in in place of a waiting note-on (its note then never starts, so it cannot hang)
// or controller; other messages are dropped. Note-offs of different notes number at most 16 × 128, fewer than the
// room, so a note-off always finds its place.
#pragma once

#include "platform/iplug/IMidiMsg.h"

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>

class HeldBackMidi
{
public:
  // Keeps the message; false when it was dropped (the room is full of messages that all count).
  bool Keep(const iplug::IMidiMsg& msg);
  // Hands each kept message to play, oldest first, at the start of the block (offset 0), and forgets them.
  template <class Play> void PlayAll(Play&& play)
  {
    for (size_t i = 0; i < mCount; ++i)
    {
      iplug::IMidiMsg msg = mMessages[i];
      msg.mOffset = 0;
      play(msg);
    }
    Clear();
  }
  // Forgets what waits: processing stopped or starts again, and no block will play it.
  void Clear()
  {
    mCount = 0;
    mNothingToForget = false;
  }
  size_t Count() const { return mCount; }

  static constexpr size_t kCapacity = 4096;

private:
  static constexpr size_t kChannelKeys = 16 * 128;
  // Keys of the controllers a later value replaces: control changes, poly pressure, pitch bend, channel pressure.
  static constexpr size_t kValueKeys = 2 * kChannelKeys + 16 + 16;
  static constexpr size_t kNoValueKey = kValueKeys;

  static bool IsNoteOff(const iplug::IMidiMsg& msg);
  static bool IsNoteOn(const iplug::IMidiMsg& msg);
  static size_t NoteKey(const iplug::IMidiMsg& msg) { return size_t(msg.Channel()) * 128 + (msg.mData1 & 0x7f); }
  // The key of a controller whose later value makes an earlier one no news; kNoValueKey for anything else,
  // controllers that act as presses or that name what the next message means among them.
  static size_t ValueKey(const iplug::IMidiMsg& msg);
  // Drops, in one pass, the controller values a later one (or next, which comes now) replaces and the note-offs of
  // notes already let go. nextChangesNothing: next is a note-off of a note let go already.
  void ForgetWhatChangesNothing(const iplug::IMidiMsg& next, bool& nextChangesNothing);
  // The same for what next alone makes so, where a pass left nothing else: the waiting value of next's controller.
  void ForgetWhatNextReplaces(const iplug::IMidiMsg& next, bool& nextChangesNothing);
  // Drops the oldest waiting message that is not a note-off, preferring a note-on whose own note-off waits too;
  // false when only note-offs wait.
  bool DropForNoteOff();

  std::array<iplug::IMidiMsg, kCapacity> mMessages{};
  size_t mCount = 0;
  // Full, and nothing waits that changes nothing unless the next message makes it so.
  bool mNothingToForget = false;
  // Scratch of the pass, members so the audio thread writes memory it touched before.
  std::bitset<kValueKeys> mValueSeen;
  std::array<uint8_t, kChannelKeys> mNoteState{};
};
