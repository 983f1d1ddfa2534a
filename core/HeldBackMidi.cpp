// The held-back MIDI's room: keeping, and what goes first when it is full.
#include "core/HeldBackMidi.h"

#include <algorithm>

namespace
{
// Marks a message a pass drops; every kept message plays at offset 0, so its own offset is free meanwhile.
constexpr int kDropped = -1;
constexpr uint8_t kNoteUnknown = 0;
constexpr uint8_t kNoteStarted = 1;
constexpr uint8_t kNoteLetGo = 2;
}  // namespace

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
      // their order; the pedal's buttons, the toggles and the channel mode messages are presses too.
      const bool press = channel == 5 || cc == 0 || cc == 32 || cc == 6 || cc == 38 || (cc >= 80 && cc <= 82) ||
                         (cc >= 96 && cc <= 101) || (cc >= 111 && cc <= 113) || cc >= 120;
      return press ? kNoValueKey : channel * 128 + size_t(cc);
    }
    case iplug::IMidiMsg::kPolyAftertouch: return kChannelKeys + NoteKey(msg);
    case iplug::IMidiMsg::kPitchWheel: return 2 * kChannelKeys + channel;
    case iplug::IMidiMsg::kChannelAftertouch: return 2 * kChannelKeys + 16 + channel;
    default: return kNoValueKey;
  }
}

bool HeldBackMidi::Keep(const iplug::IMidiMsg& msg)
{
  if (mCount < kCapacity)
  {
    mMessages[mCount++] = msg;
    mNothingToForget = false;
    return true;
  }
  // Full: what changes nothing goes first. After a whole pass nothing waits that changes nothing, and only what the
  // next message itself makes so needs a look.
  bool changesNothing = false;
  if (mNothingToForget)
    ForgetWhatNextReplaces(msg, changesNothing);
  else
  {
    ForgetWhatChangesNothing(msg, changesNothing);
    mNothingToForget = true;
  }
  if (changesNothing)
    return true;
  if (mCount == kCapacity)
  {
    if (!IsNoteOff(msg) || !DropForNoteOff())
      return false;
    // A note-on gone may leave a later note-off of its note with nothing to end.
    mNothingToForget = false;
  }
  mMessages[mCount++] = msg;
  return true;
}

void HeldBackMidi::ForgetWhatNextReplaces(const iplug::IMidiMsg& next, bool& nextChangesNothing)
{
  const size_t key = ValueKey(next);
  const bool noteOff = IsNoteOff(next);
  for (size_t i = mCount; i-- > 0;)
  {
    const iplug::IMidiMsg& msg = mMessages[i];
    if (key != kNoValueKey && ValueKey(msg) == key)
    {
      std::copy(mMessages.begin() + long(i) + 1, mMessages.begin() + long(mCount), mMessages.begin() + long(i));
      --mCount;
      return;
    }
    if (noteOff && IsNoteOn(msg) && (msg.mData1 & 0x7f) == (next.mData1 & 0x7f))
      return;
    if (noteOff && IsNoteOff(msg) && NoteKey(msg) == NoteKey(next))
    {
      nextChangesNothing = true;
      return;
    }
  }
}

void HeldBackMidi::ForgetWhatChangesNothing(const iplug::IMidiMsg& next, bool& nextChangesNothing)
{
  // Newest first: a controller value is no news when a later one of the same controller waits, or comes now.
  mValueSeen.reset();
  if (const size_t key = ValueKey(next); key != kNoValueKey)
    mValueSeen.set(key);
  for (size_t i = mCount; i-- > 0;)
  {
    const size_t key = ValueKey(mMessages[i]);
    if (key == kNoValueKey)
      continue;
    if (mValueSeen.test(key))
      mMessages[i].mOffset = kDropped;
    else
      mValueSeen.set(key);
  }
  // Oldest first: a note-off is no news after a waiting note-off of the same note with no note-on between. The
  // plug-in plays a note whatever its channel, so a note-on on any channel starts the note again.
  mNoteState.fill(kNoteUnknown);
  const auto noteOn = [this](const iplug::IMidiMsg& msg)
  {
    for (size_t channel = 0; channel < 16; ++channel)
      mNoteState[channel * 128 + (msg.mData1 & 0x7f)] = kNoteStarted;
  };
  for (size_t i = 0; i < mCount; ++i)
  {
    iplug::IMidiMsg& msg = mMessages[i];
    if (IsNoteOn(msg))
      noteOn(msg);
    else if (IsNoteOff(msg))
    {
      uint8_t& state = mNoteState[NoteKey(msg)];
      if (state == kNoteLetGo)
        msg.mOffset = kDropped;
      state = kNoteLetGo;
    }
  }
  nextChangesNothing = IsNoteOff(next) && mNoteState[NoteKey(next)] == kNoteLetGo;

  mCount = size_t(std::remove_if(mMessages.begin(), mMessages.begin() + long(mCount),
                                 [](const iplug::IMidiMsg& msg) { return msg.mOffset == kDropped; }) -
                  mMessages.begin());
}

bool HeldBackMidi::DropForNoteOff()
{
  // A note-on whose note-off waits as well would start and end at one instant: the oldest such goes first.
  std::bitset<kChannelKeys> letGoLater;
  size_t drop = mCount;
  for (size_t i = mCount; i-- > 0;)
  {
    const iplug::IMidiMsg& msg = mMessages[i];
    if (IsNoteOff(msg))
      letGoLater.set(NoteKey(msg));
    else if (IsNoteOn(msg) && letGoLater.test(NoteKey(msg)))
      drop = i;
  }
  // Otherwise the oldest message that is no note-off. After a pass no two note-offs of one note wait without a
  // note-on between, so note-offs alone fill at most half the room.
  if (drop == mCount)
    drop = size_t(std::find_if(mMessages.begin(), mMessages.begin() + long(mCount),
                               [](const iplug::IMidiMsg& msg) { return !IsNoteOff(msg); }) -
                  mMessages.begin());
  if (drop == mCount)
    return false;
  std::copy(mMessages.begin() + long(drop) + 1, mMessages.begin() + long(mCount), mMessages.begin() + long(drop));
  --mCount;
  return true;
}
