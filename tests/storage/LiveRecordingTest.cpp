// Recording into a sample buffer: linear takes, loop overdub maths (edge fades, feedback, NaN, clamps, seam
// history) and loop length and feedback requests applied by the recording thread.
#include "storage/SampleBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace
{
constexpr float kHalfPi = 1.5707964f;

// A loop of length frames at 48 kHz, recording, with every frame preset to old.
void StartLoop(SampleBuffer& buffer, uint64_t frames, float feedback, float old)
{
  for (uint64_t i = 0; i < frames; ++i)
    buffer.left[i] = buffer.right[i] = old;
  buffer.loopMode = 1;
  buffer.feedback = feedback;
  buffer.SetLoopLength(frames);
  buffer.writeIndex = 0;
  buffer.ResetSeamCrossfade();
  buffer.recording.store(true);
}

float EdgeGain(uint64_t i, uint64_t loop, uint64_t fade)
{
  if (i < fade)
    return std::sin(static_cast<float>(i + 1) / static_cast<float>(fade) * kHalfPi);
  if (i >= loop - fade)
    return std::sin(static_cast<float>(loop - i) / static_cast<float>(fade) * kHalfPi);
  return 1.0f;
}
}  // namespace

TEST(LiveRecording, HundredFrameLoopTapersItsEndsAndMixesFeedback)
{
  SampleBuffer buffer;
  StartLoop(buffer, 100, 0.5f, 0.4f);
  ASSERT_EQ(buffer.fadeLength, 25u);
  ASSERT_EQ(buffer.seamLength, 12u);
  for (int i = 0; i < 100; ++i)
    buffer.RecordFrame(0.2f, -0.2f);
  EXPECT_EQ(buffer.writeIndex, 0u);

  const float edge = std::sin(3.14159265f / 50.0f);
  EXPECT_NEAR(buffer.left[0], edge * 0.4f, 1e-6f);
  EXPECT_NEAR(buffer.left[99], edge * 0.4f, 1e-6f);
  for (uint64_t i = 0; i < 100; ++i)
  {
    const float g = EdgeGain(i, 100, 25);
    EXPECT_FLOAT_EQ(buffer.left[i], g * (0.5f * 0.4f + 0.2f)) << i;
    EXPECT_FLOAT_EQ(buffer.right[i], g * (0.5f * 0.4f - 0.2f)) << i;
  }
  for (uint64_t i = 25; i < 75; ++i)
    EXPECT_FLOAT_EQ(buffer.left[i], 0.4f) << i;
  EXPECT_EQ(buffer.left[100], 0.0f);
}

TEST(LiveRecording, NonFiniteSumsBecomeSilenceAndLevelsStayWithinFour)
{
  SampleBuffer buffer;
  StartLoop(buffer, 100, 0.98f, 3.9f);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  buffer.writeIndex = 50;
  buffer.RecordFrame(nan, inf);
  EXPECT_EQ(buffer.left[50], 0.0f);
  EXPECT_EQ(buffer.right[50], 0.0f);
  buffer.RecordFrame(2.0f, -9.0f);
  EXPECT_EQ(buffer.left[51], 4.0f);
  EXPECT_EQ(buffer.right[51], -4.0f);
  // Feedback near one over many passes stays bounded.
  for (int i = 0; i < 100 * 200; ++i)
    buffer.RecordFrame(1.0f, -1.0f);
  for (uint64_t i = 0; i < 100; ++i)
    EXPECT_LE(std::fabs(buffer.left[i]), 4.0f);
}

TEST(LiveRecording, SeamHistoryKeepsTheFramesBeforeTheirOverdub)
{
  SampleBuffer buffer;
  StartLoop(buffer, 100, 0.0f, 0.0f);
  for (uint64_t i = 0; i < 100; ++i)
    buffer.left[i] = buffer.right[i] = static_cast<float>(i) * 0.01f;
  for (int i = 0; i < 30; ++i)
    buffer.RecordFrame(1.0f, 1.0f);
  ASSERT_EQ(buffer.seamLength, 12u);
  EXPECT_EQ(buffer.historyCount, 12u);
  EXPECT_EQ(buffer.historyPos, 30u % 12u);
  // The frame c positions behind the head reads its pre-overdub value from the history.
  for (uint64_t c = 1; c < 12; ++c)
  {
    float l = -1.0f;
    float r = -1.0f;
    ASSERT_TRUE(buffer.ReadHistoryFrame(30 - c, l, r)) << c;
    EXPECT_FLOAT_EQ(l, static_cast<float>(30 - c) * 0.01f) << c;
  }
  float l = 0.0f;
  float r = 0.0f;
  EXPECT_FALSE(buffer.ReadHistoryFrame(30 - 12, l, r));
}

TEST(LiveRecording, HistoryIndexStaysInsideTheRingWhateverTheOrderOfChanges)
{
  SampleBuffer buffer(48000.0f);
  StartLoop(buffer, 96000, 0.5f, 0.1f);
  for (int i = 0; i < 5000; ++i)
    buffer.RecordFrame(0.1f, 0.1f);
  // Fields left inconsistent by any interleaving of length changes must not index past the history.
  buffer.seamLength = buffer.historyCapacity + 500;
  buffer.historyPos = buffer.historyCapacity + 100;
  for (int i = 0; i < 3000; ++i)
    buffer.RecordFrame(0.1f, 0.1f);
  EXPECT_LT(buffer.historyPos, buffer.historyCapacity);
  EXPECT_LE(buffer.historyCount, buffer.historyCapacity);
}

TEST(LiveRecording, LinearTakeFillsTheLimitAndStops)
{
  SampleBuffer buffer(100.0f);  // 12000 frames of take at most
  buffer.Clear();
  buffer.loopMode = 0;
  buffer.recording.store(true);
  for (uint64_t i = 0; i < buffer.maxRecordFrames + 10; ++i)
    buffer.RecordFrame(static_cast<float>(i % 7) * 0.1f, -0.5f);
  EXPECT_FALSE(buffer.recording.load());
  EXPECT_EQ(buffer.length, buffer.maxRecordFrames);
  EXPECT_EQ(buffer.length, 12000u);
  EXPECT_FLOAT_EQ(buffer.left[11999], static_cast<float>(11999 % 7) * 0.1f);
  EXPECT_EQ(buffer.left[12000], 0.0f);
}

TEST(LiveRecording, ShrinkingARunningLoopContinuesAtTheWrappedIndex)
{
  SampleBuffer buffer;
  StartLoop(buffer, 96000, 0.5f, 0.0f);
  buffer.writeIndex = 60000;
  buffer.RequestLoopLength(48000);
  EXPECT_EQ(buffer.loopLength, 96000u) << "a request waits for the recording thread";
  buffer.ApplyLiveRequests(48000.0f);
  EXPECT_EQ(buffer.loopLength, 48000u);
  EXPECT_EQ(buffer.writeIndex, 12000u);
  EXPECT_EQ(buffer.fadeLength, 240u);
  EXPECT_EQ(buffer.seamLength, 1440u);
  EXPECT_TRUE(buffer.recording.load());
  buffer.RecordFrame(0.25f, 0.25f);
  EXPECT_FLOAT_EQ(buffer.left[12000], 0.25f);

  // A loop recorded at another rate keeps its length; feedback applies in any mode and is limited to 0.98.
  buffer.RequestLoopLength(1000);
  buffer.RequestFeedback(1.0f);
  buffer.ApplyLiveRequests(44100.0f);
  EXPECT_EQ(buffer.loopLength, 48000u);
  EXPECT_FLOAT_EQ(buffer.feedback, 0.98f);
  buffer.RequestFeedback(std::numeric_limits<float>::quiet_NaN());
  buffer.ApplyLiveRequests(48000.0f);
  EXPECT_EQ(buffer.feedback, 0.0f);
  // Longer than a loop may be: limited to the recording limit, once that much is committed (the committer's turn
  // commits the length asked of a loop).
  buffer.RequestLoopLength(~uint64_t(0));
  buffer.ApplyLiveRequests(48000.0f);
  ASSERT_LT(buffer.CommittedFrames(), buffer.maxRecordFrames);
  EXPECT_EQ(buffer.loopLength, std::max<uint64_t>(48000, buffer.CommittedFrames()))
    << "readers would reach frames never touched";
  buffer.CommitAhead(0);
  buffer.ApplyLiveRequests(48000.0f);
  EXPECT_EQ(buffer.loopLength, buffer.maxRecordFrames);
}

TEST(LiveRecording, ALoopStartsWithinTheCommittedFramesAndTakesItsLengthOnceCommitted)
{
  SampleBuffer buffer;
  const uint64_t committed = buffer.CommittedFrames();
  const uint64_t longer = committed + 96000;
  const uint64_t asked = committed + 72000;
  buffer.loopMode = 1;
  EXPECT_FALSE(buffer.StartLoopLength(longer));
  EXPECT_EQ(buffer.loopLength, committed);
  // A request of the routing's that came first stays; the next block applies what is committed.
  buffer.RequestLoopLength(asked);
  EXPECT_FALSE(buffer.StartLoopLength(longer));
  buffer.ApplyLiveRequests(48000.0f);
  EXPECT_EQ(buffer.loopLength, committed);
  buffer.CommitAhead(0);
  EXPECT_GE(buffer.CommittedFrames(), asked);
  buffer.ApplyLiveRequests(48000.0f);
  EXPECT_EQ(buffer.loopLength, asked);
  EXPECT_TRUE(buffer.StartLoopLength(24000));
  EXPECT_EQ(buffer.loopLength, 24000u);
}

// A loop asked to be longer than the frames committed when it starts (as a host rendering faster than real time
// may reach its end before the committer has come round): its head stands at the committed edge instead of wrapping
// over the take's start, that end is not tapered as a seam, and the loop goes on over the frames committed since.
TEST(LiveRecording, ALoopLongerThanItsCommittedFramesWaitsAtTheirEndRatherThanWrap)
{
  SampleBuffer buffer;
  const uint64_t committed = buffer.CommittedFrames();
  const uint64_t asked = committed + 72000;
  const auto input = [](uint64_t i) { return static_cast<float>(i % 1000 + 1) * 1e-3f; };
  buffer.loopMode = 1;
  ASSERT_FALSE(buffer.StartLoopLength(asked));
  buffer.ResetSeamCrossfade();
  buffer.recording.store(true);
  for (uint64_t i = 0; i < committed + 100; ++i)
  {
    buffer.ApplyLiveRequests(48000.0f);
    buffer.RecordFrame(input(i), 0.0f);
  }
  EXPECT_EQ(buffer.loopLength, committed);
  EXPECT_EQ(buffer.writeIndex, committed) << "the head waits at the committed edge";
  EXPECT_FLOAT_EQ(buffer.left[1000], input(1000)) << "the loop's start is kept";
  EXPECT_FLOAT_EQ(buffer.left[committed - 1], input(committed - 1)) << "the edge is no seam";
  ASSERT_TRUE(buffer.NeedsMemory(0, 0));

  buffer.CommitAhead(0);
  EXPECT_FALSE(buffer.NeedsMemory(0, 0));
  buffer.RecordFrame(0.5f, 0.0f);
  EXPECT_FLOAT_EQ(buffer.left[committed], 0.5f) << "the loop goes on at the edge";
  EXPECT_EQ(buffer.loopLength, asked);
  EXPECT_EQ(buffer.writeIndex, committed + 1);
  EXPECT_FLOAT_EQ(buffer.left[1000], input(1000));
}

TEST(LiveRecording, ConcurrentLengthAndFeedbackRequestsWhileALoopRecords)
{
  SampleBuffer buffer;
  StartLoop(buffer, 4800, 0.5f, 0.0f);
  std::atomic<bool> done{false};
  std::thread audio(
    [&]
    {
      while (!done.load())
      {
        buffer.ApplyLiveRequests(48000.0f);
        for (int i = 0; i < 256; ++i)
          buffer.RecordFrame(0.3f, -0.3f);
        // A head that waits for a longer length's memory stands at the end.
        ASSERT_LE(buffer.writeIndex, buffer.loopLength);
        ASSERT_LE(buffer.seamLength, buffer.historyCapacity);
      }
    });
  for (int i = 0; i < 2000; ++i)
  {
    buffer.RequestLoopLength(uint64_t(100 + (i * 7919) % 96000));
    buffer.RequestFeedback(static_cast<float>(i % 10) * 0.1f);
  }
  buffer.RequestLoopLength(2400);
  done.store(true);
  audio.join();
  buffer.ApplyLiveRequests(48000.0f);
  EXPECT_EQ(buffer.loopLength, 2400u);
  EXPECT_LT(buffer.writeIndex, 2400u);
}

TEST(LiveRecording, ConcurrentReaderOfTheWriteHeadSeesTheFramesBelowIt)
{
  // The editor's feed reads the head of a running take on its own thread.
  SampleBuffer buffer;
  buffer.recording.store(true);
  constexpr uint64_t kFrames = 96000;
  std::thread audio(
    [&]
    {
      for (uint64_t i = 0; i < kFrames; ++i)
        buffer.RecordFrame(static_cast<float>(i + 1), 0.0f);
    });
  uint64_t previous = 0;
  bool monotonic = true;
  bool framesSeen = true;
  while (previous < kFrames)
  {
    const uint64_t head = buffer.writeIndex;
    monotonic = monotonic && head >= previous;
    if (head > 0)
    {
      float last = 0.0f;
      buffer.CopyFrames(0, head - 1, 1, &last);
      framesSeen = framesSeen && last == static_cast<float>(head);
    }
    previous = head;
  }
  audio.join();
  EXPECT_TRUE(monotonic);
  EXPECT_TRUE(framesSeen);
  EXPECT_EQ(buffer.length, kFrames);
}
