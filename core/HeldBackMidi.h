// MIDI that met the audio block's gate held by another thread standing in for the block (a restore after a pause in
// processing): kept in order for the next time the audio thread holds the gate. Audio thread only; never allocates.
#pragma once

#include "platform/iplug/IMidiMsg.h"

#include <array>
#include <cstddef>

class HeldBackMidi
{
public:
  // Keeps the message; false, with the message dropped, once as many wait as fit.
  bool Keep(const iplug::IMidiMsg& msg)
  {
    if (mCount == mMessages.size())
      return false;
    mMessages[mCount++] = msg;
    return true;
  }
  // Hands each kept message to play, oldest first, at the start of the block (offset 0), and forgets them.
  template <class Play> void PlayAll(Play&& play)
  {
    for (size_t i = 0; i < mCount; ++i)
    {
      iplug::IMidiMsg msg = mMessages[i];
      msg.mOffset = 0;
      play(msg);
    }
    mCount = 0;
  }

private:
  // A stand-in lasts as long as a restore: far fewer messages than this arrive meanwhile.
  std::array<iplug::IMidiMsg, 1024> mMessages{};
  size_t mCount = 0;
};
