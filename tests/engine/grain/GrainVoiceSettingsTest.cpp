// The grain voice's settings record: requests from any thread, one sanitised snapshot per block.
#include "engine/grain/GrainVoice.h"
#include "tests/NonFinite.h"
#include "tests/engine/EngineRate.h"
#include "tests/engine/grain/GrainVoiceTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace
{
struct Voice
{
  std::unique_ptr<SampleBuffer> buffer = MakeSineBuffer(48000, kRate, 220.0, 330.0);
  GrainVoice voice;

  Voice()
  {
    voice.Prepare(kRate);
    voice.SetBuffer(buffer.get());
    voice.speed = 0.0f;
    voice.SeekHead(0, 0.3f);
    voice.density = 60.0f;
    voice.size = 0.05f;
    voice.SetGate(true);
  }
};
}  // namespace

// Bad requests reach the block as the record's range makes them; the requests themselves stay as written, so a
// later good value replaces them and nothing is lost on the way.
TEST(GrainVoiceSettings, RenderTakesTheRequestsAsOneSanitisedSnapshot)
{
  Voice v;
  v.voice.size = kNaN;
  v.voice.density = 1e9f;
  v.voice.pan = -5.0f;
  v.voice.cutoff = std::numeric_limits<float>::infinity();
  v.voice.burst = 99;
  v.voice.headCount = 0;
  v.voice.key = -3;
  std::vector<float> left, right;
  RenderVoice(v.voice, left, right, 256);

  const GrainVoiceSettings& block = v.voice.BlockSettings();
  EXPECT_FLOAT_EQ(block.size, 0.1f);
  EXPECT_FLOAT_EQ(block.density, kMaxGrainDensity);
  EXPECT_FLOAT_EQ(block.pan, -1.0f);
  EXPECT_FLOAT_EQ(block.cutoff, 20000.0f);
  EXPECT_EQ(block.burst, 16);
  EXPECT_EQ(block.headCount, 1);
  EXPECT_EQ(block.key, 0);
  EXPECT_TRUE(std::isnan(static_cast<float>(v.voice.size)));
  EXPECT_TRUE(AllFinite(left) && AllFinite(right));

  v.voice.size = 0.2f;
  RenderVoice(v.voice, left, right, 64);
  EXPECT_FLOAT_EQ(v.voice.BlockSettings().size, 0.2f);
}

// Parameter changes from another thread while the audio thread renders: every setting is a request the next block
// takes whole, so ThreadSanitizer sees no race and the output stays finite.
TEST(GrainVoiceSettings, ConcurrentSettersWhileRendering)
{
  Voice v;
  std::atomic<bool> stop{false};
  std::thread parameters(
    [&]
    {
      for (int i = 0; !stop.load(std::memory_order_relaxed); ++i)
      {
        const float u = static_cast<float>(i % 100) / 100.0f;
        GrainVoice& voice = v.voice;
        voice.density = 5.0f + 200.0f * u;
        voice.size = 0.01f + 0.2f * u;
        voice.jitter = 0.1f * u;
        voice.spread = u;
        voice.pan = 2.0f * u - 1.0f;
        voice.tilt = u;
        voice.windowA = i % 8;
        voice.reverseProbability = u;
        voice.pitchProbability = u;
        voice.scanRate = 5.0f * u;
        voice.scanDepth = 0.5f * u;
        voice.cutoff = 200.0f + 10000.0f * u;
        voice.drive = u;
        voice.UpdateFilter();
        voice.SetFilterResonance(u);
        voice.SetHeadSize(1, 0.02f + 0.1f * u);
        voice.SetHeadSpeed(2, u - 0.5f);
        voice.SetHeadPitch(1, 12.0f * u);
        voice.SetMorph(u);
        voice.SetMorphRate(u);
        voice.ratioMode = i % 3;
        voice.triggerMode = (i / 7) % 2 == 0 ? kTriggerFree : kTriggerEuclidean;
        voice.euclidSteps = 4 + i % 12;
        voice.burst = 1 + i % 4;
        voice.size = i % 50 == 0 ? kNaN : voice.size.Load();
        std::this_thread::yield();
      }
    });
  std::vector<float> left(128), right(128);
  bool finite = true;
  for (int b = 0; b < 400; ++b)
  {
    v.voice.Render(left.data(), right.data(), left.size());
    finite = finite && AllFinite(left) && AllFinite(right);
  }
  stop = true;
  parameters.join();
  EXPECT_TRUE(finite);
}
