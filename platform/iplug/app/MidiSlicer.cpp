// A block's slices at its MIDI messages, a slice a message opens at least the minimum slice long.
#include "platform/iplug/app/MidiSlicer.h"

#include <algorithm>
#include <cmath>

namespace iplug
{
unsigned MidiSlicer::MinimumSlice(double sampleRate)
{
  const double frames = std::ceil(sampleRate / kMessageSlicesPerSecond);
  return frames >= 1. && frames < 65536. ? static_cast<unsigned>(frames) : 1u;
}

bool MidiSlicer::Add(const IMidiMsg& msg)
{
  if (mCount == mMessages.size())
    return false;
  mMessages[mCount++] = msg;
  return true;
}

void MidiSlicer::Begin(unsigned frames, unsigned longest, double sampleRate)
{
  mFrames = frames;
  mDone = 0;
  mTaken = 0;
  mLongest = std::max(longest, 1u);
  mMinimum = MinimumSlice(sampleRate);
  const int last = static_cast<int>(std::max(frames, 1u) - 1);
  for (std::size_t i = 0; i < mCount; ++i)
    mMessages[i].mOffset = std::clamp(mMessages[i].mOffset, 0, last);
}

bool MidiSlicer::Next(Slice& slice)
{
  if (mDone >= mFrames)
  {
    mCount = 0;
    return false;
  }
  const unsigned start = mDone;
  unsigned end = start + std::min(mFrames - start, mLongest);
  const std::size_t first = mTaken;
  if (mTaken < mCount && static_cast<unsigned>(mMessages[mTaken].mOffset) <= start)
  {
    // The message due now opens the slice; those due within its minimum length come with it.
    const unsigned window = start + std::min(end - start, mMinimum);
    for (; mTaken < mCount && static_cast<unsigned>(mMessages[mTaken].mOffset) < window; ++mTaken)
      mMessages[mTaken].mOffset -= static_cast<int>(start);
  }
  // The next message opens the next slice.
  if (mTaken < mCount)
    end = std::min(end, static_cast<unsigned>(mMessages[mTaken].mOffset));
  slice = {start, end - start, mMessages.data() + first, mTaken - first};
  mDone = end;
  return true;
}
}  // namespace iplug
