// Pitch tracking of recorded takes: the audio thread copies the layer's audio a chunk per block, and a take that
// starts meanwhile abandons the copy instead of racing it.
#include "core/MakePlug.h"
#include "core/PitchCopyHandoff.h"
#include "core/TessaloomV2.h"
#include "platform/iplug/TestHost.h"
#include "tests/WaitUntil.h"
#include "tests/core/TessaloomV2Probe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace
{
void Fill(SampleBuffer& buffer, uint64_t frames)
{
  for (uint64_t i = 0; i < frames; ++i)
  {
    buffer.left[size_t(i)] = float(i % 977) / 977.f;
    buffer.right[size_t(i)] = -float(i % 331) / 331.f;
  }
  buffer.length = frames;
  buffer.sampleRate = 8000.f;
}
}  // namespace

TEST(PitchCopyHandoff, CopiesTheWholeBufferAChunkPerBlock)
{
  SampleBuffer buffer(8000.f);
  const uint64_t frames = 2 * PitchCopyHandoff::kChunkFrames + 123;
  Fill(buffer, frames);
  PitchCopyHandoff copy;
  ASSERT_TRUE(copy.Ask(7));
  EXPECT_FALSE(copy.Ask(8)) << "one copy at a time";
  copy.Step(&buffer);  // measured
  EXPECT_EQ(copy.Serve().kind, PitchCopyHandoff::Result::kNothing);  // allocated
  int blocks = 0;
  PitchCopyHandoff::Result result;
  while (result.kind == PitchCopyHandoff::Result::kNothing && blocks < 10)
  {
    copy.Step(&buffer);
    ++blocks;
    result = copy.Serve();
  }
  EXPECT_EQ(blocks, 3);
  ASSERT_EQ(result.kind, PitchCopyHandoff::Result::kFinished);
  EXPECT_EQ(result.stamp, 7u);
  EXPECT_EQ(result.sampleRate, 8000.f);
  ASSERT_EQ(result.left.size(), frames);
  EXPECT_TRUE(std::equal(result.left.begin(), result.left.end(), buffer.left.begin()));
  EXPECT_TRUE(std::equal(result.right.begin(), result.right.end(), buffer.right.begin()));
  EXPECT_FALSE(copy.Busy());
}

TEST(PitchCopyHandoff, ATakeOrASwapAbandonsTheCopyAndAnEmptyBufferEndsItWithoutAudio)
{
  SampleBuffer buffer(8000.f);
  PitchCopyHandoff copy;
  ASSERT_TRUE(copy.Ask(1));
  copy.Step(&buffer);
  EXPECT_EQ(copy.Serve().kind, PitchCopyHandoff::Result::kEmpty);

  Fill(buffer, 3 * PitchCopyHandoff::kChunkFrames);
  ASSERT_TRUE(copy.Ask(2));
  copy.Step(&buffer);
  copy.Serve();
  copy.Step(&buffer);
  buffer.recording.store(true);  // a take starts over the audio being copied
  copy.Step(&buffer);
  EXPECT_EQ(copy.Serve().kind, PitchCopyHandoff::Result::kAbandoned);
  EXPECT_FALSE(copy.Busy());

  buffer.recording.store(false);
  SampleBuffer other(8000.f);
  ASSERT_TRUE(copy.Ask(3));
  copy.Step(&buffer);
  copy.Serve();
  copy.Step(&other);  // the layer's buffer was swapped
  EXPECT_EQ(copy.Serve().kind, PitchCopyHandoff::Result::kAbandoned);
  EXPECT_FALSE(copy.Busy());
}

// Takes start and stop on the UI side while the audio thread records; every stopped take is analysed from a copy
// the audio thread made, never from audio a new take is writing.
TEST(PitchCopyConcurrent, TakesStartWhileTheirPredecessorsAreCopied)
{
  iplug::TestHost host([](const iplug::InstanceInfo& info) { return std::unique_ptr<iplug::IPlug>(MakePlug(info)); });
  host.SetChannelConnections(2, 2);
  host.Reset(48000., 256);
  auto& plug = host.PlugAs<TessaloomV2>();

  // Blocks run until the test ends, however it ends.
  struct AudioLoop
  {
    std::atomic<bool> stop{false};
    std::thread thread;
    ~AudioLoop()
    {
      stop = true;
      thread.join();
    }
  } audio;
  audio.thread = std::thread(
    [&]
    {
      std::vector<double> inL(256), inR(256), outL(256), outR(256);
      double* ins[2] = {inL.data(), inR.data()};
      double* outs[2] = {outL.data(), outR.data()};
      uint64_t t = 0;
      while (!audio.stop.load())
      {
        for (size_t i = 0; i < inL.size(); ++i, ++t)
          inL[i] = inR[i] = 0.5 * std::sin(2.0 * M_PI * 440.0 * double(t) / 48000.0);
        plug.ProcessBlock(ins, outs, 256);
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
    });

  auto& engine = const_cast<LayerEngine&>(plug.Engine());
  SampleBuffer& buffer = engine.Layer1Buffer();
  // A toggle reads whether the take runs, so each one waits until the audio thread has served the one before;
  // a slow audio thread would otherwise turn a stop into a second start. A stop is served once Input is back on
  // File too: the block that ends the take sets it, and drops any start asked for before it got there.
  const auto served = [&](bool recording)
  { return buffer.recording.load() == recording && (recording || plug.GetParam(kInputMode)->Value() < 0.5); };
  const auto idleUntilRecording = [&](bool recording)
  {
    return WaitUntil(
      [&]
      {
        host.Idle();
        return served(recording);
      },
      kWorkerLimit);
  };
  const uint64_t start = TessaloomV2Probe::Samples(plug).Pitch().Generation(0);
  for (int take = 0; take < 6; ++take)
  {
    TessaloomV2Probe::ToggleLiveRecording(plug, 0);
    ASSERT_TRUE(idleUntilRecording(true)) << "take " << take;
    for (int tick = 0; tick < 3 + take; ++tick)
    {
      host.Idle();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    TessaloomV2Probe::ToggleLiveRecording(plug, 0);
    ASSERT_TRUE(idleUntilRecording(false)) << "take " << take;
    for (int tick = 0; tick < take % 3; ++tick)
    {
      host.Idle();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // The last take is analysed once the audio thread has copied it.
  EXPECT_TRUE(WaitUntil(
    [&]
    {
      host.Idle();
      PitchAnalysisReadScope read(buffer.analysis);
      return TessaloomV2Probe::Samples(plug).Pitch().Generation(0) > start && read.Get() != nullptr &&
             read.Get()->FrameCount() > 0;
    },
    kHangLimit));
}
