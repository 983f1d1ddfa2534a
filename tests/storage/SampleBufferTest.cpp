// Sample buffer sizes, seam and fade lengths, clearing, stopping, the bounded seam-history lookups, and the memory
// a take or loop writes committed off the recording thread.
#include "storage/SampleBuffer.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

TEST(SampleBuffer, ConstructionAt48kHasTheFixedFigures)
{
  SampleBuffer buffer;
  EXPECT_EQ(buffer.capacity, 7200000u);
  EXPECT_EQ(buffer.maxRecordFrames, 5760000u);
  EXPECT_EQ(buffer.historyCapacity, 1441u);
  EXPECT_EQ(buffer.left.size(), 7200000u);
  EXPECT_EQ(buffer.right.size(), 7200000u);
  EXPECT_EQ(buffer.history.left.size(), 1441u);
  EXPECT_FLOAT_EQ(buffer.sampleRate, 48000.0f);
  EXPECT_EQ(buffer.length, 0u);
  EXPECT_FALSE(buffer.recording.load());
  EXPECT_EQ(buffer.analysis.current.load(), nullptr);
  EXPECT_FALSE(buffer.analysis.updated.load());
  EXPECT_EQ(buffer.left[7199999], 0.0f);
}

TEST(SampleBuffer, UnusableConstructionRatesGiveSmallSaneBuffers)
{
  struct Case
  {
    float rate;
    float sampleRate;
    uint64_t capacity;
    uint64_t history;
  };
  const Case cases[] = {
    {0.0f, 1.0f, 1, 1},  {std::numeric_limits<float>::quiet_NaN(), 1.0f, 1, 1}, {-5.0f, 1.0f, 1, 1},
    {0.5f, 1.0f, 75, 1}, {std::numeric_limits<float>::infinity(), 1.0f, 1, 1},
  };
  for (const Case& c : cases)
  {
    SampleBuffer buffer(c.rate);
    EXPECT_FLOAT_EQ(buffer.sampleRate, c.sampleRate) << c.rate;
    EXPECT_EQ(buffer.capacity, c.capacity) << c.rate;
    EXPECT_EQ(buffer.left.size(), c.capacity) << c.rate;
    EXPECT_EQ(buffer.historyCapacity, c.history) << c.rate;
    EXPECT_EQ(buffer.ReadRate(), c.sampleRate);
  }
}

struct SeamCase
{
  float rate;
  uint64_t loopLength;
  uint64_t seam;
  uint64_t fade;
};

void PrintTo(const SeamCase& c, std::ostream* os) { *os << c.rate << " Hz, loop " << c.loopLength; }

class SampleBufferSeam : public ::testing::TestWithParam<SeamCase>
{
protected:
  static SampleBuffer& Buffer()
  {
    static SampleBuffer buffer;
    return buffer;
  }
};

TEST_P(SampleBufferSeam, SeamAndFadeLengthsFollowTheLoopAndRate)
{
  const SeamCase& c = GetParam();
  SampleBuffer& buffer = Buffer();
  buffer.sampleRate = c.rate;
  buffer.loopMode = 1;
  buffer.loopLength = c.loopLength;
  buffer.UpdateEdgeFadeLength();
  buffer.ResetSeamCrossfade();
  EXPECT_EQ(buffer.seamLength, c.seam);
  EXPECT_EQ(buffer.activeSeamLength, c.seam);
  EXPECT_EQ(buffer.fadeLength, c.fade);
  EXPECT_LE(buffer.seamLength, buffer.historyCapacity);
}

INSTANTIATE_TEST_SUITE_P(Figures, SampleBufferSeam,
                         ::testing::Values(SeamCase{48000.0f, 7, 0, 0}, SeamCase{48000.0f, 8, 0, 2},
                                           SeamCase{48000.0f, 15, 0, 3}, SeamCase{48000.0f, 16, 2, 4},
                                           SeamCase{48000.0f, 96000, 1440, 240}, SeamCase{44100.0f, 96000, 1323, 220},
                                           SeamCase{96000.0f, 96000, 1441, 480},
                                           SeamCase{std::numeric_limits<float>::quiet_NaN(), 96000, 0, 0}));

TEST(SampleBuffer, NoSeamOutsideLoopMode)
{
  SampleBuffer buffer;
  buffer.loopMode = 0;
  buffer.loopLength = 96000;
  EXPECT_EQ(buffer.LiveSeamLength(), 0u);
  buffer.ResetSeamCrossfade();
  EXPECT_FALSE(buffer.HasSeamCrossfade());
}

TEST(SampleBuffer, UpdateSeamCrossfadeResetsOnlyWhenTheLengthChanges)
{
  SampleBuffer buffer;
  buffer.loopMode = 1;
  buffer.loopLength = 96000;
  buffer.ResetSeamCrossfade();
  buffer.history.left[3] = 0.5f;
  buffer.historyCount = 4;
  EXPECT_EQ(buffer.UpdateSeamCrossfade(), 1440u);
  EXPECT_EQ(buffer.history.left[3], 0.5f) << "same length keeps the history";

  // At 96 kHz the 30 ms seam never fits the history, so every update starts it again.
  buffer.sampleRate = 96000.0f;
  EXPECT_EQ(buffer.UpdateSeamCrossfade(), 1441u);
  buffer.history.left[3] = 0.5f;
  buffer.historyCount = 4;
  EXPECT_EQ(buffer.UpdateSeamCrossfade(), 1441u);
  EXPECT_EQ(buffer.history.left[3], 0.0f);
  EXPECT_EQ(buffer.historyCount, 0u);
}

TEST(SampleBuffer, ClearKeepsTheLoopButSilencesEverything)
{
  SampleBuffer buffer;
  buffer.loopMode = 1;
  buffer.loopLength = 96000;
  buffer.length = 7200000;  // a take as long as the capacity, written by a loader
  buffer.writeIndex = 42;
  buffer.left[10] = 1.0f;
  buffer.right[7199999] = -1.0f;
  buffer.recording = true;
  buffer.analysis.updated = true;
  buffer.Clear();
  EXPECT_EQ(buffer.loopMode, 1);
  EXPECT_EQ(buffer.EffectiveLength(), 96000u);
  EXPECT_EQ(buffer.length, 0u);
  EXPECT_EQ(buffer.writeIndex, 0u);
  EXPECT_EQ(buffer.left[10], 0.0f);
  EXPECT_EQ(buffer.right[7199999], 0.0f);
  EXPECT_FALSE(buffer.recording.load());
  EXPECT_FALSE(buffer.analysis.updated.load());
  EXPECT_EQ(buffer.seamLength, 1440u);
}

TEST(SampleBuffer, AFreshBufferReadsZeroThroughoutItsCapacity)
{
  SampleBuffer buffer;
  float worst = 0.0f;
  for (uint64_t i = 0; i < buffer.capacity; i += 4093)
    worst = std::max({worst, std::abs(buffer.left[i]), std::abs(buffer.right[i])});
  worst = std::max({worst, std::abs(buffer.left.back()), std::abs(buffer.right.back())});
  EXPECT_EQ(worst, 0.0f);
}

// Clear zeroes only what may have been written; whatever the way audio came in, nothing of it may survive and the
// frames beyond it must still read as zero.
TEST(SampleBuffer, ClearAfterAPartialWriteLeavesNothingBehind)
{
  struct Case
  {
    const char* name;
    void (*write)(SampleBuffer&);
  };
  const Case cases[] = {
    {"linear take",
     [](SampleBuffer& b)
     {
       b.recording = true;
       for (int i = 0; i < 30000; ++i)
         b.RecordFrame(0.5f, -0.5f);
       b.StopRecording();
     }},
    {"take still recording",
     [](SampleBuffer& b)
     {
       b.recording = true;
       for (int i = 0; i < 30000; ++i)
         b.RecordFrame(0.5f, -0.5f);
     }},
    {"loop shortened while it ran",
     [](SampleBuffer& b)
     {
       b.loopMode = 1;
       b.SetLoopLength(30000);
       b.recording = true;
       for (int i = 0; i < 29000; ++i)
         b.RecordFrame(0.5f, -0.5f);
       b.SetLoopLength(2000);
       b.RecordFrame(0.5f, -0.5f);
     }},
    {"loader copy up to the length",
     [](SampleBuffer& b)
     {
       std::fill_n(b.left.begin(), 30000, 0.5f);
       std::fill_n(b.right.begin(), 30000, -0.5f);
       b.length = 30000;
     }},
  };
  for (const Case& c : cases)
  {
    SampleBuffer buffer;
    c.write(buffer);
    buffer.Clear();
    float worst = 0.0f;
    for (uint64_t i = 0; i < 40000; ++i)
      worst = std::max({worst, std::abs(buffer.left[i]), std::abs(buffer.right[i])});
    EXPECT_EQ(worst, 0.0f) << c.name;

    // A second, shorter round after the clear: its clear must not rely on the first one's extent.
    buffer.loopMode = 0;
    buffer.recording = true;
    for (int i = 0; i < 100; ++i)
      buffer.RecordFrame(0.25f, 0.25f);
    buffer.Clear();
    EXPECT_EQ(buffer.left[99], 0.0f) << c.name;
    EXPECT_EQ(buffer.right[0], 0.0f) << c.name;
  }
}

TEST(SampleBuffer, StopRecordingSetsTheLengthOfALinearTakeOnly)
{
  SampleBuffer buffer;
  buffer.recording = true;
  buffer.writeIndex = 10;
  buffer.StopRecording();
  EXPECT_FALSE(buffer.recording.load());
  EXPECT_EQ(buffer.length, 10u);

  buffer.loopMode = 1;
  buffer.length = 3;
  buffer.recording = true;
  buffer.StopRecording();
  EXPECT_FALSE(buffer.recording.load());
  EXPECT_EQ(buffer.length, 3u);

  buffer.loopMode = 0;
  buffer.writeIndex = buffer.capacity + 5;
  buffer.StopRecording();
  EXPECT_EQ(buffer.length, buffer.capacity);
}

// Records frames into a loop the way an overdub does: the old frame goes to the history ring first.
static void Overdub(SampleBuffer& buffer, float value)
{
  const uint64_t at = buffer.writeIndex;
  buffer.history.left[buffer.historyPos] = buffer.left[at];
  buffer.history.right[buffer.historyPos] = buffer.right[at];
  buffer.historyPos = (buffer.historyPos + 1) % buffer.seamLength;
  buffer.historyCount = std::min(buffer.historyCount + 1, buffer.seamLength);
  buffer.left[at] = value;
  buffer.right[at] = -value;
  buffer.writeIndex = (at + 1) % buffer.loopLength;
}

TEST(SampleBuffer, HistoryGivesTheOverwrittenFramesBehindTheHead)
{
  SampleBuffer buffer;
  buffer.loopMode = 1;
  buffer.loopLength = 200;  // seam 25 frames
  buffer.ResetSeamCrossfade();
  ASSERT_EQ(buffer.seamLength, 25u);
  for (uint64_t i = 0; i < 200; ++i)
  {
    buffer.left[i] = static_cast<float>(i);
    buffer.right[i] = -static_cast<float>(i);
  }
  buffer.writeIndex = 190;
  for (int n = 0; n < 20; ++n)  // wraps past the loop end
    Overdub(buffer, 1000.0f + static_cast<float>(n));
  ASSERT_EQ(buffer.writeIndex, 10u);

  float l = 0.0f;
  float r = 0.0f;
  // Age 0 is the live frame at the head; ages 1..20 the frames the overdub replaced; beyond that nothing was kept.
  EXPECT_FLOAT_EQ(buffer.HistoryAge(10), 0.0f);
  ASSERT_TRUE(buffer.ReadHistoryFrame(10, l, r));
  EXPECT_EQ(l, 10.0f);
  for (uint64_t age = 1; age <= 20; ++age)
  {
    const uint64_t index = (10 + 200 - age) % 200;
    EXPECT_FLOAT_EQ(buffer.HistoryAge(index), static_cast<float>(age) / 25.0f);
    ASSERT_TRUE(buffer.ReadHistoryFrame(index, l, r)) << age;
    EXPECT_EQ(l, static_cast<float>(index)) << age;
    EXPECT_EQ(r, -static_cast<float>(index)) << age;
    ASSERT_TRUE(buffer.ReadHistoryFrame(index + 200, l, r)) << "indices wrap into the loop";
  }
  EXPECT_FALSE(buffer.ReadHistoryFrame((10 + 200 - 21) % 200, l, r)) << "not yet recorded";
  EXPECT_FLOAT_EQ(buffer.HistoryAge((10 + 200 - 24) % 200), 24.0f / 25.0f);
  EXPECT_EQ(buffer.HistoryAge((10 + 200 - 25) % 200), -1.0f);
  EXPECT_EQ(buffer.HistoryAge(11), -1.0f) << "ahead of the head";
}

TEST(SampleBuffer, HistoryLookupsStayInsideTheChannelsWhateverTheFields)
{
  SampleBuffer buffer(100.0f);  // 15000 frames, history of 4
  buffer.loopMode = 1;
  float l = 0.0f;
  float r = 0.0f;
  // No loop or no seam: nothing.
  EXPECT_EQ(buffer.HistoryAge(0), -1.0f);
  EXPECT_FALSE(buffer.ReadHistoryFrame(0, l, r));

  // A loop longer than the channels (a racing length change) and a ring position beyond the ring.
  buffer.loopLength = 1000000;
  buffer.activeSeamLength = 50;
  buffer.seamLength = 4;
  buffer.historyCount = 4;
  buffer.historyPos = 1000;
  buffer.writeIndex = 999999;
  EXPECT_FALSE(buffer.ReadHistoryFrame(999999, l, r)) << "the live frame lies beyond the channels";
  EXPECT_TRUE(buffer.ReadHistoryFrame(999998, l, r));
  buffer.seamLength = 500;  // more than the history holds
  buffer.historyCount = 500;
  EXPECT_FALSE(buffer.ReadHistoryFrame(999990, l, r));

  // A load that swapped in empty channels: nothing is readable.
  SampleChannel empty;
  buffer.left.swap(empty);
  EXPECT_EQ(buffer.ReadableFrames(), 0u);
  EXPECT_FALSE(buffer.ReadHistoryFrame(999999, l, r));
}

TEST(SampleBuffer, ReadRateNeverGoesBelowOne)
{
  SampleBuffer buffer;
  for (float rate :
       {0.0f, 0.5f, -3.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
  {
    buffer.sampleRate = rate;
    EXPECT_EQ(buffer.ReadRate(), 1.0f) << rate;
  }
  buffer.sampleRate = 44100.0f;
  EXPECT_EQ(buffer.ReadRate(), 44100.0f);
}

namespace
{
// A buffer holding frames of 0.9 as a loaded layer does.
void FillOld(SampleBuffer& buffer, uint64_t frames)
{
  for (uint64_t i = 0; i < frames; ++i)
    buffer.left[i] = buffer.right[i] = 0.9f;
  buffer.length = frames;
}

// Every frame that may be read is the take's (1.0 below takeFrames) or zero: no old audio.
void ExpectOnlyNewAudio(const SampleBuffer& buffer, uint64_t takeFrames, const char* where)
{
  for (uint64_t i = 0; i < buffer.ReadableFrames(); ++i)
  {
    const float expected = i < takeFrames ? 1.0f : 0.0f;
    ASSERT_EQ(buffer.left[i], expected) << where << ", frame " << i;
    ASSERT_EQ(buffer.right[i], expected) << where << ", frame " << i;
  }
}
}  // namespace

// A take over 150 s of old audio zeroes none of it at its start: it is read only below the take's length, and a
// loop over the same memory only below the frames zeroed so far, a bounded slice per block.
TEST(SampleBuffer, DiscardedAudioIsNeverReadAndIsZeroedASliceAtATime)
{
  SampleBuffer buffer;
  FillOld(buffer, buffer.capacity);
  buffer.DiscardAudio();
  EXPECT_EQ(buffer.left[buffer.capacity - 1], 0.9f) << "nothing is zeroed at the start";
  EXPECT_EQ(buffer.ReadableFrames(), 0u);
  buffer.recording.store(true);
  for (int i = 0; i < 1000; ++i)
    buffer.RecordFrame(1.0f, 1.0f);
  buffer.StopRecording();
  EXPECT_EQ(buffer.ReadableFrames(), 1000u);
  ExpectOnlyNewAudio(buffer, 1000, "the take");

  // The take's memory becomes a loop longer than the take: what lies past the take reads as zero before it is read.
  buffer.loopMode = 1;
  buffer.SetLoopLength(buffer.maxRecordFrames);
  int steps = 0;
  while (buffer.ReadableFrames() < buffer.maxRecordFrames)
  {
    ExpectOnlyNewAudio(buffer, 1000, "while zeroing");
    const uint64_t before = buffer.ReadableFrames();
    buffer.ZeroStaleFrames();
    ASSERT_LE(buffer.ReadableFrames() - before, SampleBuffer::kZeroSliceFrames);
    ASSERT_LT(++steps, 1000);
  }
  ExpectOnlyNewAudio(buffer, 1000, "once zeroed");
  while (buffer.left[buffer.capacity - 1] != 0.0f)
  {
    buffer.ZeroStaleFrames();
    ASSERT_LT(++steps, 1000);
  }
  EXPECT_EQ(*std::max_element(buffer.left.begin(), buffer.left.end()), 1.0f);
  EXPECT_EQ(std::count(buffer.left.begin(), buffer.left.end(), 0.9f), 0);
}

// A loop started afresh over old audio mixes its feedback with zeros, never with the old frames ahead of its head.
TEST(SampleBuffer, ALoopOverDiscardedAudioOverdubsSilence)
{
  SampleBuffer buffer;
  FillOld(buffer, 200000);
  buffer.DiscardAudio();
  buffer.loopMode = 1;
  buffer.feedback = 0.5f;
  buffer.SetLoopLength(100000);
  buffer.recording.store(true);
  for (int i = 0; i < 100000; ++i)
    buffer.RecordFrame(0.0f, 0.0f);
  EXPECT_EQ(buffer.ReadableFrames(), 100000u);
  ExpectOnlyNewAudio(buffer, 0, "the first pass");
}

// A reader's extent stops holding once the audio below it is discarded or cleared, and holds while a take only
// appends past it.
TEST(SampleBuffer, AnExtentHoldsUntilTheAudioBelowItChanges)
{
  SampleBuffer buffer;
  FillOld(buffer, 1000);
  const SampleBuffer::Extent old = buffer.ReadExtent();
  EXPECT_EQ(old.frames, 1000u);
  EXPECT_TRUE(buffer.Holds(old));
  buffer.DiscardAudio();
  EXPECT_FALSE(buffer.Holds(old));

  buffer.recording.store(true);
  buffer.RecordFrame(1.0f, 1.0f);
  const SampleBuffer::Extent take = buffer.ReadExtent();
  EXPECT_EQ(take.frames, 1u);
  for (int i = 0; i < 100; ++i)
    buffer.RecordFrame(1.0f, 1.0f);
  EXPECT_TRUE(buffer.Holds(take));
  std::vector<float> copy(2, -1.0f);
  buffer.CopyFrames(1, 0, 2, copy.data());
  EXPECT_EQ(copy, std::vector<float>({1.0f, 1.0f}));
  buffer.Clear();
  EXPECT_FALSE(buffer.Holds(take));
}

// The recording thread's own calls take no page fault: in a new buffer, over frames an earlier loop length reached
// and in channels handed over to the buffer.
namespace
{
constexpr uint64_t kCommitRate = 48000;
constexpr uint64_t kCommitBlock = 64;
// The idle tick's period, in frames.
constexpr uint64_t kIdleTickFrames = kCommitRate / 50;
// What a hand-over commits from the start, and the idle tick ahead of the write head.
const uint64_t kStartFrames = SampleBuffer::CommitFrames(double(kCommitRate), SampleBuffer::kCommitAheadSeconds);

long ThreadFaults()
{
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt + usage.ru_majflt;
}

// Counts the page faults of the calls made as the audio thread makes them; the committing runs between them.
class AudioThreadFaults
{
public:
  void Audio(const std::function<void()>& call)
  {
    const long before = ThreadFaults();
    call();
    faults += ThreadFaults() - before;
  }
  long faults = 0;
};

void StartTakeAsTheBlockDoes(SampleBuffer& buffer)
{
  buffer.DiscardAudio();
  buffer.loopMode = 0;
  buffer.writeIndex = 0;
  buffer.recording.store(true);
  buffer.ResetSeamCrossfade();
}

void StartLoopAsTheBlockDoes(SampleBuffer& buffer, uint64_t frames)
{
  buffer.DiscardAudio();
  buffer.feedback = 0.5f;
  buffer.BeginOverdub();
  buffer.loopMode = 1;
  buffer.SetLoopLength(frames);
  buffer.writeIndex = 0;
  buffer.recording.store(true);
  buffer.ResetSeamCrossfade();
}

// Blocks of input as the audio block records them, with the idle tick committing ahead every 20 ms when ticks is
// set.
void RecordBlocks(SampleBuffer& buffer, AudioThreadFaults& counted, uint64_t frames, bool ticks)
{
  for (uint64_t done = 0; done < frames; done += kCommitBlock)
  {
    if (ticks && done % kIdleTickFrames < kCommitBlock)
      buffer.CommitAhead(kStartFrames);
    counted.Audio(
      [&]
      {
        buffer.ZeroStaleFrames();
        for (uint64_t i = 0; i < kCommitBlock; ++i)
          buffer.RecordFrame(0.25f, -0.25f);
      });
  }
}

struct FaultCase
{
  const char* name;
  std::function<long()> run;  // the audio thread's page faults
};

const FaultCase kFaultCases[] = {
  {"a take of four seconds in a new buffer",
   []
   {
     SampleBuffer buffer;
     AudioThreadFaults counted;
     counted.Audio([&] { StartTakeAsTheBlockDoes(buffer); });
     RecordBlocks(buffer, counted, 4 * kCommitRate, true);
     EXPECT_EQ(buffer.length, 4 * kCommitRate);
     return counted.faults;
   }},
  {"a loop whose start zeroes frames an earlier, longer loop length reached",
   []
   {
     SampleBuffer buffer;
     AudioThreadFaults counted;
     counted.Audio([&] { StartLoopAsTheBlockDoes(buffer, 10 * kCommitRate); });
     RecordBlocks(buffer, counted, kCommitBlock, false);
     counted.Audio([&] { buffer.StopRecording(); });
     buffer.CommitAhead(kStartFrames);
     counted.Audio([&] { StartLoopAsTheBlockDoes(buffer, 3 * kCommitRate); });
     RecordBlocks(buffer, counted, 4 * kCommitRate, true);
     EXPECT_TRUE(buffer.recording.load());
     return counted.faults;
   }},
  {"a take and then a loop in silent channels handed over, as far as the hand-over committed, before any idle tick",
   []
   {
     SampleBuffer buffer;
     auto left = std::make_unique<SampleChannel>(buffer.capacity);
     auto right = std::make_unique<SampleChannel>(buffer.capacity);
     auto overview = std::make_shared<WaveformOverview>(buffer.capacity);
     const uint64_t committed = buffer.CommitHandOver(*left, *right, overview.get(), 0, kStartFrames);
     AudioThreadFaults counted;
     counted.Audio(
       [&]
       {
         buffer.left.swap(*left);
         buffer.right.swap(*right);
         buffer.overview.swap(overview);
         buffer.length = 0;
         buffer.NoteNewChannels(committed);
         StartTakeAsTheBlockDoes(buffer);
       });
     RecordBlocks(buffer, counted, kStartFrames, false);
     counted.Audio([&] { StartLoopAsTheBlockDoes(buffer, kStartFrames); });
     RecordBlocks(buffer, counted, kStartFrames, false);
     return counted.faults;
   }},
  {"a loop read across its whole length from its first block, committed beforehand as the loop a start would take",
   []
   {
     SampleBuffer buffer;
     const uint64_t loop = 8 * kCommitRate;
     buffer.CommitAhead(kStartFrames, loop);
     AudioThreadFaults counted;
     counted.Audio([&] { StartLoopAsTheBlockDoes(buffer, loop); });
     RecordBlocks(buffer, counted, kCommitBlock, false);
     EXPECT_EQ(buffer.ReadableFrames(), loop);
     // Grains read anywhere below the readable frames: a frame of every page of both channels.
     const auto pageFrames = uint64_t(sysconf(_SC_PAGESIZE)) / sizeof(float);
     volatile float read = 0.0f;
     counted.Audio(
       [&]
       {
         for (uint64_t i = 0; i < buffer.ReadableFrames(); i += pageFrames)
           read = buffer.left[i] + buffer.right[i];
       });
     return counted.faults;
   }},
  {"a take over memory whose commit failed once, committed on the next turn",
   []
   {
     SampleBuffer buffer;
     // A stretch of the left channel past what construction committed is not mapped for the first commit, which the
     // kernel refuses as it does when memory is short; the right channel and the overview commit. Mapped again, the
     // stretch is as new: nothing of it is committed.
     const auto page = uintptr_t(sysconf(_SC_PAGESIZE));
     void* const hole = reinterpret_cast<void*>(
       (reinterpret_cast<uintptr_t>(buffer.left.data() + kStartFrames) + page - 1) & ~(page - 1));
     const size_t holeBytes = 16 * page;
     EXPECT_EQ(munmap(hole, holeBytes), 0);
     buffer.CommitAhead(3 * kStartFrames);
     EXPECT_EQ(mmap(hole, holeBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0), hole);
     buffer.CommitAhead(3 * kStartFrames);
     AudioThreadFaults counted;
     counted.Audio([&] { StartTakeAsTheBlockDoes(buffer); });
     RecordBlocks(buffer, counted, 3 * kStartFrames, false);
     EXPECT_EQ(buffer.length, 3 * kStartFrames);
     return counted.faults;
   }},
};

// Where the kernel has no MADV_POPULATE_WRITE, memory shared with the audio thread is committed by locking it for a
// moment: every page is then mapped writable, and the values read as before.
TEST(SampleBufferCommit, LockingForAMomentCommitsWithoutAWrite)
{
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's shadow of memory committed without a write is faulted in by its first checked access.
  GTEST_SKIP() << "page faults count the address sanitizer's shadow memory";
#endif
  const size_t count = size_t(1) << 20;
  SampleChannel channel(count);
  channel[count / 2 + 1] = 0.5f;
  ASSERT_TRUE(PrefaultByLocking(channel.data() + 1, count - 1));
  const auto page = size_t(sysconf(_SC_PAGESIZE)) / sizeof(float);
  AudioThreadFaults counted;
  counted.Audio(
    [&]
    {
      for (size_t i = 0; i < count; i += page)
        channel[i] += 1.0f;
    });
  EXPECT_EQ(counted.faults, 0);
  EXPECT_EQ(channel[count / 2 + 1], 0.5f);
  EXPECT_EQ(channel[page], 1.0f);
}

TEST(SampleBufferCommit, TheRecordingThreadTakesNoPageFault)
{
  for (const FaultCase& c : kFaultCases)
  {
    // A fault of the count's own (memory reclaimed from a busy machine) is not the buffer's: the fewest of three
    // fresh runs. An uncommitted page faults in every run.
    long fewest = c.run();
    for (int run = 1; run < 3 && fewest > 0; ++run)
      fewest = std::min(fewest, c.run());
    EXPECT_EQ(fewest, 0) << c.name;
  }
}
}  // namespace
