// The slices the standalone program plays a block in, so that MIDI input that comes with frames (a JACK cycle's)
// reaches the plug-in at its frame: the plug-in takes a message before the block that holds it, so a slice begins
// where a message is due. Each slice costs the plug-in a whole block's fixed work, so a slice that a message opens
// lasts at least the minimum slice, half a millisecond (a MIDI cable needs about a millisecond per message):
// the messages due within it are taken at its start, early by less than that. Each is passed with its frame from the
// slice's start as its offset, so what the plug-in sends on goes out at the frame it came in at. However dense the
// MIDI, a block is then played in at most frames / minimum + 2 slices (more only where the longest slice the
// plug-in takes splits it), and a message alone keeps its frame.
//
// Threads: the audio thread; nothing here allocates.
#pragma once

#include "platform/iplug/IMidiMsg.h"

#include <array>
#include <cstddef>

namespace iplug
{
class MidiSlicer
{
public:
  static constexpr std::size_t kCapacity = 1024;
  // A message opens at most this many slices a second: the minimum slice is the rate's frames over it.
  static constexpr double kMessageSlicesPerSecond = 2000.;

  struct Slice
  {
    unsigned start = 0;
    unsigned frames = 0;
    // Due in this slice, in order, each with its frame from the slice's start as its offset.
    const IMidiMsg* messages = nullptr;
    std::size_t count = 0;
  };

  // The frames of the minimum slice at this sample rate (at least one).
  static unsigned MinimumSlice(double sampleRate);

  // Forgets the block's messages.
  void Clear() { mCount = 0; }
  // A message of the coming block, its frame in the block as its offset; messages come in frame order. False when
  // the block holds as many as kCapacity (the message is dropped).
  bool Add(const IMidiMsg& msg);
  // Starts a block of frames, cut into slices of at most longest frames. A message due at or after the block's end
  // is taken at its last frame.
  void Begin(unsigned frames, unsigned longest, double sampleRate);
  // The block's next slice; false once the whole block was given, which forgets its messages.
  bool Next(Slice& slice);

private:
  std::array<IMidiMsg, kCapacity> mMessages{};
  std::size_t mCount = 0;
  std::size_t mTaken = 0;
  unsigned mFrames = 0;
  unsigned mDone = 0;
  unsigned mLongest = 1;
  unsigned mMinimum = 1;
};
}  // namespace iplug
