// The held-back MIDI's room: keeping, and what goes first when it is full.
#include "core/HeldBackMidi.h"

HeldBackMidi::HeldBackMidi()
{
  mLastValue.fill(kNone);
  for (size_t i = 0; i < kCapacity; ++i)
    mFree[i] = int16_t(kCapacity - 1 - i);
  mFreeCount = kCapacity;
}

bool HeldBackMidi::IsNoteOff(const iplug::IMidiMsg& msg)
{
  const auto status = msg.StatusMsg();
  return status == iplug::IMidiMsg::kNoteOff || (status == iplug::IMidiMsg::kNoteOn && msg.mData2 == 0);
}

bool HeldBackMidi::IsNoteOn(const iplug::IMidiMsg& msg)
{
  return msg.StatusMsg() == iplug::IMidiMsg::kNoteOn && msg.mData2 != 0;
}

size_t HeldBackMidi::ValueKey(const iplug::IMidiMsg& msg)
{
  const size_t channel = size_t(msg.Channel());
  switch (msg.StatusMsg())
  {
    case iplug::IMidiMsg::kControlChange:
    {
      const int cc = msg.mData1 & 0x7f;
      // Channel 6 presses reset parameters; bank selects, data entry and parameter numbers mean something only in
      // their order; the pedals (sustain, portamento, sostenuto, soft, legato, hold) hold or let go what notes do
      // between them; the pedal's buttons, the toggles and the channel mode messages are presses too.
      const bool ordered = channel == 5 || cc == 0 || cc == 32 || cc == 6 || cc == 38 || (cc >= 64 && cc <= 69) ||
                           (cc >= 80 && cc <= 82) || (cc >= 96 && cc <= 101) || (cc >= 111 && cc <= 113) || cc >= 120;
      return ordered ? kNoValueKey : channel * 128 + size_t(cc);
    }
    case iplug::IMidiMsg::kPolyAftertouch: return kChannelKeys + NoteKey(msg);
    case iplug::IMidiMsg::kPitchWheel: return 2 * kChannelKeys + channel;
    case iplug::IMidiMsg::kChannelAftertouch: return 2 * kChannelKeys + 16 + channel;
    default: return kNoValueKey;
  }
}

bool HeldBackMidi::Keep(const iplug::IMidiMsg& msg)
{
  const bool full = mCount == kCapacity;
  if (IsNoteOff(msg))
  {
    const size_t key = NoteKey(msg);
    const int note = msg.mData1 & 0x7f;
    if (LetGoAlready(key, note))
    {
      if (!full)
        Append(msg, kLetGoAlready);
      return true;
    }
    if (full && !FreeWhatChangesNothing() && !DropNoteOn(note) && !DropOldest(kOrdered) && !DropOldest(kLastValues))
      return false;
    // The note-on dropped may have been the one this note-off ends.
    if (!LetGoAlready(key, note))
      Append(msg, kNoteOffs + key);
    return true;
  }
  if (IsNoteOn(msg))
  {
    if (full && !FreeWhatChangesNothing())
      return false;
    Append(msg, kNoteOns + size_t(msg.mData1 & 0x7f));
    return true;
  }
  const size_t key = ValueKey(msg);
  if (key == kNoValueKey)
  {
    // The latest of these say where the stream ends up: a pedal let up last, the parameter number selected last.
    if (full && !FreeWhatChangesNothing() && !DropNoteOn(-1) && !DropOldest(kOrdered))
      return false;
    Append(msg, kOrdered);
    return true;
  }
  // A value: the controller's earlier one is no news once this one waits.
  const int16_t earlier = mLastValue[key];
  if (earlier != kNone)
    MoveTo(earlier, kReplaced);
  if (full && !FreeWhatChangesNothing() && !DropNoteOn(-1) && !DropOldest(kOrdered))
    return false;
  mLastValue[key] = Append(msg, kLastValues);
  return true;
}

void HeldBackMidi::Clear()
{
  for (int16_t slot = mFirst; slot != kNone;)
  {
    Slot& s = mSlots[size_t(slot)];
    mLists[s.list] = {};
    if (s.list == kLastValues)
      mLastValue[ValueKey(s.msg)] = kNone;
    mFree[mFreeCount++] = slot;
    slot = s.next;
  }
  mLists[kReplaced] = {};
  mLists[kLetGoAlready] = {};
  mFirst = mLast = kNone;
  mCount = 0;
  mArrivals = 0;
}

uint64_t HeldBackMidi::LastArrival(size_t list) const
{
  const int16_t last = mLists[list].last;
  return last == kNone ? 0 : mSlots[size_t(last)].arrival;
}

bool HeldBackMidi::LetGoAlready(size_t noteKey, int note) const
{
  // The plug-in plays a note whatever its channel, so a note-on on any channel starts the note again.
  const uint64_t letGo = LastArrival(kNoteOffs + noteKey);
  return letGo != 0 && letGo > LastArrival(kNoteOns + size_t(note));
}

int16_t HeldBackMidi::Append(const iplug::IMidiMsg& msg, size_t list)
{
  const int16_t slot = mFree[--mFreeCount];
  Slot& s = mSlots[size_t(slot)];
  s.msg = msg;
  s.arrival = ++mArrivals;
  s.prev = mLast;
  s.next = kNone;
  if (mLast != kNone)
    mSlots[size_t(mLast)].next = slot;
  else
    mFirst = slot;
  mLast = slot;
  ++mCount;
  Link(slot, list);
  return slot;
}

void HeldBackMidi::MoveTo(int16_t slot, size_t list)
{
  Unlink(slot);
  Link(slot, list);
}

void HeldBackMidi::Remove(int16_t slot)
{
  Slot& s = mSlots[size_t(slot)];
  Unlink(slot);
  if (s.list == kLastValues)
    mLastValue[ValueKey(s.msg)] = kNone;
  (s.prev != kNone ? mSlots[size_t(s.prev)].next : mFirst) = s.next;
  (s.next != kNone ? mSlots[size_t(s.next)].prev : mLast) = s.prev;
  mFree[mFreeCount++] = slot;
  --mCount;
}

void HeldBackMidi::Link(int16_t slot, size_t list)
{
  // Every list takes messages in their order of arrival but the replaced values, which join as they are replaced;
  // which of those goes first makes no difference.
  Slot& s = mSlots[size_t(slot)];
  List& l = mLists[list];
  s.list = uint16_t(list);
  s.prevOfKind = l.last;
  s.nextOfKind = kNone;
  (l.last != kNone ? mSlots[size_t(l.last)].nextOfKind : l.first) = slot;
  l.last = slot;
}

void HeldBackMidi::Unlink(int16_t slot)
{
  Slot& s = mSlots[size_t(slot)];
  List& l = mLists[s.list];
  (s.prevOfKind != kNone ? mSlots[size_t(s.prevOfKind)].nextOfKind : l.first) = s.nextOfKind;
  (s.nextOfKind != kNone ? mSlots[size_t(s.nextOfKind)].prevOfKind : l.last) = s.prevOfKind;
}

bool HeldBackMidi::FreeWhatChangesNothing() { return DropOldest(kReplaced) || DropOldest(kLetGoAlready); }

bool HeldBackMidi::DropOldest(size_t list)
{
  if (mLists[list].first == kNone)
    return false;
  Remove(mLists[list].first);
  return true;
}

bool HeldBackMidi::DropNoteOn(int note)
{
  // The note's own latest note-on first: this note-off would end it at the same instant. Else the note whose latest
  // note-on came first.
  if (note < 0 || mLists[kNoteOns + size_t(note)].last == kNone)
  {
    note = -1;
    uint64_t oldest = 0;
    for (int n = 0; n < 128; ++n)
      if (const uint64_t arrival = LastArrival(kNoteOns + size_t(n)); arrival != 0 && (note < 0 || arrival < oldest))
      {
        note = n;
        oldest = arrival;
      }
    if (note < 0)
      return false;
  }
  const int16_t dropped = mLists[kNoteOns + size_t(note)].last;
  const uint64_t droppedArrival = mSlots[size_t(dropped)].arrival;
  Remove(dropped);
  // A note-off after the dropped note-on now lets go a note that an earlier note-off of its channel let go already,
  // where no other note-on came between. After the note's latest note-on each channel has at most one such.
  const uint64_t startedBefore = LastArrival(kNoteOns + size_t(note));
  for (size_t channel = 0; channel < 16; ++channel)
  {
    const List& offs = mLists[kNoteOffs + channel * 128 + size_t(note)];
    if (offs.last == kNone || mSlots[size_t(offs.last)].arrival < droppedArrival)
      continue;
    const int16_t before = mSlots[size_t(offs.last)].prevOfKind;
    if (before != kNone && mSlots[size_t(before)].arrival > startedBefore)
      Remove(offs.last);
  }
  return true;
}
