// The waveform overview against the frames it summarises: built at once over a table of lengths, grown frame by
// frame by live takes and loops of a sample buffer, cleared, and read while a take writes it.
#include "storage/WaveformOverview.h"

#include "storage/SampleBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace
{
// What the overview promises for first..last of audio held in a buffer of `capacity` frames: the exact lowest and
// highest frame while the frames are kept, else those of the range rounded out to level 0's spans (the frames past
// the audio being silence).
WaveformOverview::Peak Expected(const std::vector<float>& audio, uint64_t capacity, uint64_t first, uint64_t last)
{
  if (last > WaveformOverview::kKeptFrames)
  {
    const uint64_t span = WaveformOverview::Span(0);
    first = first / span * span;
    last = std::min(capacity, (last + span - 1) / span * span);
  }
  auto frame = [&](uint64_t i) { return i < audio.size() ? audio[i] : 0.0f; };
  WaveformOverview::Peak peak{frame(first), frame(first)};
  for (uint64_t i = first; i < last; ++i)
  {
    peak.low = std::min(peak.low, frame(i));
    peak.high = std::max(peak.high, frame(i));
  }
  return peak;
}

std::vector<float> Noise(uint64_t frames, unsigned seed)
{
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  std::vector<float> audio(frames);
  for (float& v : audio)
    v = value(random);
  return audio;
}

// Starts a loop take of `length` frames that keeps `feedback` of what the loop held on each pass.
void RecordLoop(SampleBuffer& buffer, float feedback, uint64_t length)
{
  buffer.loopMode = 1;
  buffer.feedback = feedback;
  buffer.SetLoopLength(length);
  buffer.recording.store(true);
}

// Every range of a few lengths at every start near the spans' edges, and random ones.
void ExpectRangesMatch(const WaveformOverview& overview, const std::vector<float>& audio, uint64_t frames,
                       unsigned seed)
{
  const uint64_t capacity = overview.Capacity();
  std::vector<std::pair<uint64_t, uint64_t>> ranges;
  for (const uint64_t edge : {uint64_t{0}, uint64_t{16}, uint64_t{256}, uint64_t{4096}, uint64_t{65536},
                              WaveformOverview::kKeptFrames, frames / 2, frames})
    for (const int64_t offset : {-17, -1, 0, 1, 15})
      for (const uint64_t length : {uint64_t{1}, uint64_t{2}, uint64_t{16}, uint64_t{17}, uint64_t{300}, uint64_t{5000},
                                    uint64_t{70000}, frames})
      {
        const int64_t first = int64_t(edge) + offset;
        if (first >= 0 && uint64_t(first) < frames)
          ranges.emplace_back(uint64_t(first), std::min(frames, uint64_t(first) + length));
      }
  std::mt19937 random(seed);
  for (int i = 0; i < 200; ++i)
  {
    const uint64_t a = random() % frames, b = random() % frames;
    ranges.emplace_back(std::min(a, b), std::max(a, b) + 1);
  }
  for (const auto& [first, last] : ranges)
  {
    const WaveformOverview::Peak got = overview.Range(first, last);
    const WaveformOverview::Peak want = Expected(audio, capacity, first, last);
    ASSERT_EQ(got.low, want.low) << frames << " frames, " << first << ".." << last;
    ASSERT_EQ(got.high, want.high) << frames << " frames, " << first << ".." << last;
  }
}

TEST(WaveformOverview, RangesMatchTheFramesOverATableOfLengths)
{
  const uint64_t kept = WaveformOverview::kKeptFrames;
  struct Case
  {
    uint64_t frames;
    uint64_t capacity;
  };
  const Case cases[] = {
    {1, 1},
    {1, 1000},
    {15, 15},
    {16, 16},
    {17, 40},
    {255, 300},
    {256, 256},
    {257, 100'000},
    {4097, 4097},
    {65'537, 70'000},
    {1'048'583, 1'048'583},
    {kept - 3, kept},
    {kept + 1000, 1'200'000},
  };
  for (const Case& c : cases)
  {
    const std::vector<float> audio = Noise(c.frames, unsigned(c.frames));
    WaveformOverview overview(c.capacity);
    overview.Build(audio.data(), audio.size());
    ExpectRangesMatch(overview, audio, c.frames, unsigned(c.capacity));
    // Past the audio the buffer reads as silence, and so does its overview.
    if (c.capacity > c.frames + 20)
    {
      EXPECT_EQ(overview.Range(c.frames + 16, c.frames + 20).high, 0.0f) << c.frames;
    }
  }
  WaveformOverview empty(100);
  EXPECT_EQ(empty.Range(10, 10).high, 0.0f) << "an empty range";
  EXPECT_EQ(empty.Range(50, 500).low, 0.0f) << "read within the capacity only";
}

// A live take grows the overview frame by frame as the audio thread records blocks; after each block it reads as an
// overview built afresh from the frames recorded so far.
TEST(WaveformOverview, GrowsWithALiveTakeAsAFreshBuildWould)
{
  SampleBuffer buffer(5000.0f);  // takes of 600,000 frames: past the kept frames
  buffer.Clear();
  buffer.recording.store(true);
  std::vector<float> input = Noise(560'000, 7);
  // Within one 256-frame span: sound above zero, then digital silence, which leaves 16-frame entries as a clear
  // left them but still belongs to the entries above.
  std::fill_n(input.begin() + 299'776, 128, 0.5f);
  std::fill_n(input.begin() + 299'904, 128, 0.0f);
  uint64_t done = 0;
  for (const uint64_t block : {uint64_t{1}, uint64_t{15}, uint64_t{240}, uint64_t{4000}, uint64_t{555'744}})
  {
    for (uint64_t i = 0; i < block; ++i)
      buffer.RecordFrame(input[done + i], -input[done + i]);
    done += block;
    ASSERT_EQ(buffer.length, done);
    const std::vector<float> recorded(buffer.left.begin(), buffer.left.begin() + std::ptrdiff_t(done));
    WaveformOverview fresh(buffer.capacity);
    fresh.Build(recorded.data(), done);
    for (const auto& [first, last] :
         {std::pair<uint64_t, uint64_t>{0, done}, {done / 3, done}, {done - 1, done}, {done / 2, done / 2 + 300}})
    {
      EXPECT_EQ(buffer.overview->Range(first, last).low, fresh.Range(first, last).low) << done;
      EXPECT_EQ(buffer.overview->Range(first, last).high, fresh.Range(first, last).high) << done;
    }
    if (done == 256)
      ExpectRangesMatch(*buffer.overview, recorded, done, 3);
  }
  ExpectRangesMatch(*buffer.overview, std::vector<float>(buffer.left.begin(), buffer.left.begin() + 560'000), 560'000,
                    5);

  EXPECT_EQ(buffer.overview->Range(299'776, 300'032).low, 0.0f);
  EXPECT_EQ(buffer.overview->Range(299'776, 300'032).high, 0.5f);

  buffer.Clear();
  EXPECT_EQ(buffer.overview->Range(0, 560'000).low, 0.0f) << "cleared with the buffer";
  EXPECT_EQ(buffer.overview->Range(0, 560'000).high, 0.0f);
}

// A loop overdub rewrites its frames each pass; after a whole pass every span holds what the loop holds now.
TEST(WaveformOverview, FollowsALoopThatOverdubsItsFrames)
{
  SampleBuffer buffer(4000.0f);
  buffer.Clear();
  RecordLoop(buffer, 0.5f, 70'001);
  const std::vector<float> input = Noise(3 * 70'001 + 500, 11);
  for (const float v : input)
    buffer.RecordFrame(v, v);
  const std::vector<float> loop(buffer.left.begin(), buffer.left.begin() + 70'001);
  // The last pass ended 500 frames into the loop, inside a span: every span is what the loop holds now.
  ExpectRangesMatch(*buffer.overview, loop, 70'001, 13);
}

// A loop started over a long take's audio discards it unzeroed; the blocks then zero it a slice at a time ahead of
// the loop. Whatever part of the loop reads as the buffer's frames reads so in the overview: silence ahead of the
// write head, never the old take's peaks.
TEST(WaveformOverview, ALoopOverDiscardedAudioShowsOnlyWhatTheLoopHolds)
{
  SampleBuffer buffer(5000.0f);
  buffer.Clear();
  buffer.recording.store(true);
  const std::vector<float> old = Noise(600'000, 17);
  for (const float v : old)
    buffer.RecordFrame(v, v);
  buffer.DiscardAudio();
  RecordLoop(buffer, 0.5f, 300'007);
  const std::vector<float> input = Noise(128 * 40, 19);
  for (size_t block = 0; block < 40; ++block)
  {
    buffer.ZeroStaleFrames();
    for (size_t i = 0; i < 128; ++i)
      buffer.RecordFrame(input[block * 128 + i], input[block * 128 + i]);
    const uint64_t readable = buffer.ReadableFrames();
    ASSERT_GT(readable, 0u);
    const std::vector<float> held(buffer.left.begin(), buffer.left.begin() + std::ptrdiff_t(readable));
    WaveformOverview fresh(buffer.capacity);
    fresh.Build(held.data(), readable);
    for (const auto& [first, last] : {std::pair<uint64_t, uint64_t>{0, readable},
                                      {readable / 2, readable},
                                      {(block + 1) * 128, readable},
                                      {0, (block + 1) * 128}})
    {
      ASSERT_EQ(buffer.overview->Range(first, last).low, fresh.Range(first, last).low) << block << ": " << first;
      ASSERT_EQ(buffer.overview->Range(first, last).high, fresh.Range(first, last).high) << block << ": " << first;
    }
  }
  EXPECT_EQ(buffer.ReadableFrames(), 300'007u);
  EXPECT_EQ(buffer.overview->Range(40 * 128 + 16, 300'007).high, 0.0f) << "silence ahead of the loop's head";
}

TEST(WaveformOverview, ConcurrentReadsWhileATakeRecords)
{
  SampleBuffer buffer(4000.0f);
  buffer.Clear();
  RecordLoop(buffer, 0.9f, 20'000);
  std::atomic<bool> stop{false};
  std::thread audio(
    [&]
    {
      float phase = 0.0f;
      while (!stop.load())
        for (int i = 0; i < 256; ++i)
        {
          phase += 0.01f;
          buffer.RecordFrame(0.5f * std::sin(phase), 0.0f);
        }
    });
  const std::shared_ptr<const WaveformOverview> shown = buffer.overview;
  for (int read = 0; read < 2000; ++read)
  {
    const WaveformOverview::Peak peak = shown->Range(uint64_t(read) % 19'000, 20'000);
    ASSERT_LE(peak.low, peak.high);
    ASSERT_LE(std::fabs(peak.high), 4.0f);
  }
  stop.store(true);
  audio.join();
}
}  // namespace
