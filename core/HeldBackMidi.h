// MIDI that met the audio block's gate held by another thread standing in for the block (a restore after a pause in
// processing): kept in order for the next time the audio thread holds the gate. The audio thread, and the wrapper's
// thread while no block can run (activation, deactivation); never allocates.
//
// A flood can outlast any fixed room, and a lost note-off leaves its note hanging. When the room is full, what
// changes nothing once everything plays at one instant goes first: a controller value that a later value of the same
// controller replaces, and a note-off of a note that an earlier waiting note-off already let go. Controllers whose
// order carries their meaning (pedals, presses, parameter numbers and data entry, bank selects, channel modes) are
// never merged. If that frees nothing, a note-off, a controller value or an order-dependent message takes the place
// of a waiting note-on (its note then never starts, so it cannot hang), else of the oldest order-dependent message:
// every controller's last value plays, and an order-dependent stream ends where it was sent to. A note-on finds no
// place then and is dropped. Note-offs of different notes number at most 16 × 128, fewer than the room, so a note-off
// always finds its place.
//
// Each message costs a bounded amount of work however full the room is: every waiting message sits in a list of its
// kind (per note, per note and channel, per controller), so no waiting message is searched; at most the 128 notes
// are, for the note-on to drop.
#pragma once

#include "platform/iplug/IMidiMsg.h"

#include <array>
#include <cstddef>
#include <cstdint>

class HeldBackMidi
{
public:
  HeldBackMidi();
  // Keeps the message; false when it was dropped (the room is full of messages that all count).
  bool Keep(const iplug::IMidiMsg& msg);
  // Hands each kept message to play, oldest first, at the start of the block (offset 0), and forgets them.
  template <class Play> void PlayAll(Play&& play)
  {
    for (int16_t slot = mFirst; slot != kNone; slot = mSlots[size_t(slot)].next)
    {
      iplug::IMidiMsg msg = mSlots[size_t(slot)].msg;
      msg.mOffset = 0;
      play(msg);
    }
    Clear();
  }
  // Forgets what waits: processing stopped or starts again, and no block will play it.
  void Clear();
  size_t Count() const { return mCount; }

  static constexpr size_t kCapacity = 4096;

private:
  static constexpr int16_t kNone = -1;
  static constexpr size_t kChannelKeys = 16 * 128;
  // Keys of the controllers a later value replaces: control changes, poly pressure, pitch bend, channel pressure.
  static constexpr size_t kValueKeys = 2 * kChannelKeys + 16 + 16;
  static constexpr size_t kNoValueKey = kValueKeys;

  // The lists a waiting message is in, by kind, each oldest first.
  enum ListIndex : uint16_t
  {
    kReplaced,  // controller values a later waiting value of the same controller replaces
    kLetGoAlready,  // note-offs of notes an earlier waiting note-off let go, with no note-on of the note between
    kLastValues,  // each controller's latest waiting value
    kOrdered,  // controllers whose order counts, and every other kind of message
    kNoteOns,  // then one list per note number: its note-ons, whatever the channel
    kNoteOffs = kNoteOns + 128,  // then one per channel and note: the note-offs that let the note go
    kLists = kNoteOffs + kChannelKeys
  };

  struct Slot
  {
    iplug::IMidiMsg msg;
    uint64_t arrival = 0;
    int16_t prev = kNone, next = kNone;  // in the order of arrival
    int16_t prevOfKind = kNone, nextOfKind = kNone;  // in its list
    uint16_t list = kReplaced;
  };
  struct List
  {
    int16_t first = kNone, last = kNone;
  };

  static bool IsNoteOff(const iplug::IMidiMsg& msg);
  static bool IsNoteOn(const iplug::IMidiMsg& msg);
  static size_t NoteKey(const iplug::IMidiMsg& msg) { return size_t(msg.Channel()) * 128 + (msg.mData1 & 0x7f); }
  // The key of a controller whose later value makes an earlier one no news; kNoValueKey for anything else,
  // controllers whose order counts among them.
  static size_t ValueKey(const iplug::IMidiMsg& msg);

  // Arrival of the latest message of a list; 0 when it is empty.
  uint64_t LastArrival(size_t list) const;
  // A note-off of the note key now would change nothing: a waiting one let the note go after its last note-on.
  bool LetGoAlready(size_t noteKey, int note) const;
  int16_t Append(const iplug::IMidiMsg& msg, size_t list);
  void MoveTo(int16_t slot, size_t list);
  void Remove(int16_t slot);
  void Link(int16_t slot, size_t list);
  void Unlink(int16_t slot);
  // Frees a place by dropping what changes nothing; false when nothing such waits.
  bool FreeWhatChangesNothing();
  bool DropOldest(size_t list);
  // Drops the latest note-on of the note, or, when none waits, of the note whose latest note-on is the oldest, with
  // the note-offs that then let go a note let go already; false when no note-on waits.
  bool DropNoteOn(int note);

  std::array<Slot, kCapacity> mSlots{};
  std::array<List, kLists> mLists{};
  std::array<int16_t, kValueKeys> mLastValue{};  // the slot of each controller's latest waiting value
  std::array<int16_t, kCapacity> mFree{};
  size_t mFreeCount = 0;
  int16_t mFirst = kNone, mLast = kNone;
  size_t mCount = 0;
  uint64_t mArrivals = 0;
};
