// The slices a block is played in at its MIDI messages: where they begin, what each carries, and their count
// however dense the MIDI.
#include "platform/iplug/app/MidiSlicer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

namespace
{
using iplug::MidiSlicer;

// Each message numbered in its data bytes, so the order it comes back in shows.
iplug::IMidiMsg Counted(int frame, unsigned n)
{
  return {frame, 0xB0, static_cast<uint8_t>(n & 0x7F), static_cast<uint8_t>((n >> 7) & 0x7F)};
}
unsigned CountOf(const iplug::IMidiMsg& msg) { return msg.mData1 | (unsigned{msg.mData2} << 7); }

std::vector<int> EveryFrame(int frames)
{
  std::vector<int> all(static_cast<std::size_t>(frames));
  std::iota(all.begin(), all.end(), 0);
  return all;
}

struct Row
{
  const char* name;
  double rate;
  unsigned frames;
  unsigned longest;
  std::vector<int> messages;  // frames
  std::vector<unsigned> starts;  // the slices' starts
};

TEST(MidiSlicer, SlicesBeginWhereMessagesAreDueAndAMinimumSliceApart)
{
  const Row rows[] = {
    {"no MIDI", 48000., 256, 256, {}, {0}},
    {"no MIDI, the plug-in's blocks shorter", 48000., 256, 64, {}, {0, 64, 128, 192}},
    {"one message", 48000., 256, 256, {37}, {0, 37}},
    {"a message within the minimum of another comes with it",
     48000.,
     256,
     256,
     {0, 1, 37, 128, 200, 255},
     {0, 37, 128, 200, 255}},
    {"a message on every frame", 48000., 256, 256, EveryFrame(256), {0, 24, 48, 72, 96, 120, 144, 168, 192, 216, 240}},
    {"a message on every frame at 192 kHz", 192000., 256, 256, EveryFrame(256), {0, 96, 192}},
    {"a message on every frame at 44.1 kHz", 44100., 64, 64, EveryFrame(64), {0, 23, 46}},
    {"the plug-in's longest slice, and a message past the block's end",
     48000.,
     256,
     64,
     {10, 20, 30, 70, 300},
     {0, 10, 70, 134, 198, 255}},
    {"a short block", 48000., 3, 256, {0, 1, 2}, {0}},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.name);
    MidiSlicer slicer;
    slicer.Clear();
    for (std::size_t i = 0; i < row.messages.size(); ++i)
      ASSERT_TRUE(slicer.Add(Counted(row.messages[i], static_cast<unsigned>(i))));
    slicer.Begin(row.frames, row.longest, row.rate);
    const unsigned minimum = MidiSlicer::MinimumSlice(row.rate);
    std::vector<unsigned> starts;
    unsigned next = 0;
    unsigned passed = 0;
    for (MidiSlicer::Slice slice; slicer.Next(slice);)
    {
      starts.push_back(slice.start);
      // The slices cover the block, each as long as the plug-in takes at most.
      EXPECT_EQ(slice.start, next);
      EXPECT_GE(slice.frames, 1u);
      EXPECT_LE(slice.frames, row.longest);
      next = slice.start + slice.frames;
      for (std::size_t i = 0; i < slice.count; ++i)
      {
        // Every message once, in order, early by less than the minimum, its offset giving back its frame.
        const iplug::IMidiMsg& msg = slice.messages[i];
        ASSERT_EQ(CountOf(msg), passed);
        const int frame = std::min(row.messages[passed], static_cast<int>(row.frames) - 1);
        EXPECT_EQ(static_cast<int>(slice.start) + msg.mOffset, frame) << "message " << passed;
        EXPECT_GE(msg.mOffset, 0);
        EXPECT_LT(msg.mOffset, static_cast<int>(minimum));
        // A message at least the minimum after the one before it keeps its frame.
        if (passed > 0 && row.messages[passed] >= row.messages[passed - 1] + static_cast<int>(minimum))
        {
          EXPECT_EQ(msg.mOffset, 0) << "message " << passed;
        }
        ++passed;
      }
    }
    EXPECT_EQ(next, row.frames);
    EXPECT_EQ(passed, row.messages.size());
    EXPECT_EQ(starts, row.starts);
  }
}

TEST(MidiSlicer, ABlockTakesAsManyMessagesAsItHoldsAndPlaysThemOnce)
{
  MidiSlicer slicer;
  for (unsigned n = 0; n < MidiSlicer::kCapacity; ++n)
    ASSERT_TRUE(slicer.Add(Counted(0, n)));
  EXPECT_FALSE(slicer.Add(Counted(0, 0)));
  slicer.Begin(64, 64, 48000.);
  MidiSlicer::Slice slice;
  ASSERT_TRUE(slicer.Next(slice));
  EXPECT_EQ(slice.count, MidiSlicer::kCapacity);
  EXPECT_FALSE(slicer.Next(slice));
  // The next block (an RtAudio one, which adds none) plays none of them again.
  slicer.Begin(64, 64, 48000.);
  ASSERT_TRUE(slicer.Next(slice));
  EXPECT_EQ(slice.count, 0u);
  // A block of no frames has no slices, and forgets what was added for it.
  ASSERT_TRUE(slicer.Add(Counted(0, 0)));
  slicer.Begin(0, 64, 48000.);
  EXPECT_FALSE(slicer.Next(slice));
  slicer.Begin(64, 64, 48000.);
  ASSERT_TRUE(slicer.Next(slice));
  EXPECT_EQ(slice.count, 0u);
}

TEST(MidiSlicer, TheMinimumSliceIsHalfAMillisecondAndAtLeastAFrame)
{
  const std::pair<double, unsigned> rows[] = {
    {48000., 24u},
    {44100., 23u},
    {96000., 48u},
    {192000., 96u},
    {768000., 384u},
    {1000., 1u},
    {0., 1u},
    {-1., 1u},
    {std::numeric_limits<double>::quiet_NaN(), 1u},
    {std::numeric_limits<double>::infinity(), 1u},
  };
  for (const auto& [rate, frames] : rows)
    EXPECT_EQ(MidiSlicer::MinimumSlice(rate), frames) << rate;
}
}  // namespace
