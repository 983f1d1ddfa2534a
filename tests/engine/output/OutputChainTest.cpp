// The output chain: master filter bypass, dry/wet, delay and reverb mixes, the silence tail, output gain, meters.
#include "engine/output/OutputChain.h"

#include "engine/delay/StereoDelay.h"
#include "engine/filter/FilterStage.h"
#include "engine/output/Compressor.h"
#include "engine/reverb/ReverbSection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace
{
// The chain with its stages as the plug-in owns them, prepared at one rate.
struct Chain
{
  explicit Chain(float rate)
  {
    master.Prepare(rate);
    compressor.Prepare(rate);
    delay.Prepare(rate, 3.0);
    reverb->Prepare(rate);
    reverb->SetWetMix(1.0f);
    chain.Prepare(rate);
  }

  // One block: the engine render and the host input in, the host output out.
  void Run(std::vector<float> engine, const std::vector<float>& input, std::vector<double>& out)
  {
    std::vector<float> engineRight = engine;
    out.assign(engine.size(), 0.0);
    std::vector<double> outRight(engine.size());
    chain.Process(engine.data(), engineRight.data(), input.data(), input.data(), out.data(), outRight.data(),
                  int(engine.size()));
  }

  FilterStage master{FilterStageKind::Master};
  Compressor compressor;
  StereoDelay delay;
  std::unique_ptr<ReverbSection> reverb = std::make_unique<ReverbSection>();
  OutputChain chain{master, compressor, delay, *reverb};
};

std::vector<float> NoiseSamples(size_t n, float level)
{
  std::vector<float> v(n);
  uint32_t seed = 7;
  for (float& x : v)
  {
    seed = seed * 1664525u + 1013904223u;
    x = level * (float(seed >> 8) / 8388608.0f - 1.0f);
  }
  return v;
}
}  // namespace

TEST(OutputChain, BypassedStagesAreBitExact)
{
  Chain c(48000.0f);
  c.compressor.SetEnabled(false);
  c.chain.SetDelayMix(0.0);
  c.chain.SetReverbMix(0.0);
  c.chain.Prepare(48000.0f);
  const std::vector<float> engine = NoiseSamples(512, 0.8f);
  const std::vector<float> input(512, 0.3f);
  std::vector<double> out;
  c.Run(engine, input, out);
  for (size_t i = 0; i < engine.size(); ++i)
    ASSERT_EQ(out[i], double(engine[i])) << i;
  EXPECT_EQ(c.master.Wet(), 0.0f);

  // Dry/Wet 0: the host hears its own input, and the engine not at all.
  c.chain.SetDryWet(0.0);
  c.chain.Prepare(48000.0f);
  c.Run(engine, input, out);
  for (size_t i = 0; i < engine.size(); ++i)
    ASSERT_EQ(out[i], double(input[i])) << i;
}

TEST(OutputChain, MasterFilterFadesInWithinOneMillisecond)
{
  Chain c(48000.0f);
  c.compressor.SetEnabled(false);
  c.chain.SetDelayMix(0.0);
  c.chain.SetReverbMix(0.0);
  c.chain.Prepare(48000.0f);
  c.master.SetCutoff(18000.0f);
  std::vector<double> out;
  c.Run(NoiseSamples(47, 0.5f), std::vector<float>(47, 0.0f), out);
  EXPECT_LT(c.master.Wet(), 1.0f);
  c.Run(NoiseSamples(2, 0.5f), std::vector<float>(2, 0.0f), out);
  EXPECT_EQ(c.master.Wet(), 1.0f);
}

TEST(OutputChain, MixesAndOutputGain)
{
  Chain c(48000.0f);
  c.compressor.SetEnabled(false);
  c.chain.SetDryWet(0.25);
  c.chain.SetDelayMix(0.0);
  c.chain.SetReverbMix(0.0);
  c.chain.SetOutputGainDb(-6.0);
  c.chain.Prepare(48000.0f);
  std::vector<double> out;
  c.Run(std::vector<float>(64, 0.8f), std::vector<float>(64, 0.4f), out);
  const double expected = double(float(0.4 * 0.75 + 0.8 * 0.25)) * std::exp(-6.0 * 0.1151292546497);
  EXPECT_NEAR(out[63], expected, 1e-7);
  EXPECT_NEAR(c.chain.OutputLevelDb(0), 20.0f * std::log10(float(expected)), 1e-3f);
}

TEST(OutputChain, OutputGainGlidesWithoutSteps)
{
  Chain c(48000.0f);
  c.compressor.SetEnabled(false);
  c.chain.SetDelayMix(0.0);
  c.chain.SetReverbMix(0.0);
  c.chain.Prepare(48000.0f);
  c.chain.SetOutputGainDb(-70.0);
  std::vector<double> out;
  c.Run(std::vector<float>(4800, 1.0f), std::vector<float>(4800, 0.0f), out);
  const double coefficient = std::exp(-1.0 / (48000.0 * 0.02));
  EXPECT_NEAR(out[0], 1.0 - (1.0 - coefficient) * (1.0 - std::exp(-70.0 * 0.1151292546497)), 1e-9);
  for (size_t i = 1; i < out.size(); ++i)
    ASSERT_LT(std::fabs(out[i] - out[i - 1]), 1.1e-3) << i;
  EXPECT_NEAR(out[959], std::exp(-1.0), 1e-3) << "one time constant (20 ms) in";
}

TEST(OutputChain, SilenceThreshold)
{
  const struct
  {
    float level;
    bool silent;
  } rows[] = {{1e-6f, true}, {-1e-6f, true}, {1.1e-6f, false}, {0.0f, true}};
  for (const auto& row : rows)
  {
    Chain c(8000.0f);
    c.chain.SetDryWet(0.0);
    c.chain.Prepare(8000.0f);
    std::vector<double> out;
    c.Run(std::vector<float>(100, 0.0f), std::vector<float>(100, row.level), out);
    EXPECT_EQ(c.chain.SilentSamples(), row.silent ? 100 : 0) << row.level;
  }
}

TEST(OutputChain, TailStopsDelayAndReverbAfterSilenceAndResumesOnSignal)
{
  constexpr float kLowRate = 8000.0f;
  Chain c(kLowRate);
  c.compressor.SetEnabled(false);
  c.delay.SetDelayTimesMs(100.0, 100.0);
  c.delay.SetFeedback(0.3);
  c.chain.SetDelayMix(1.0);
  c.chain.SetReverbMix(0.0);
  c.chain.Prepare(kLowRate);
  EXPECT_EQ(c.chain.TailSamples(), 80000);
  EXPECT_EQ(c.chain.FadeSamples(), 16000);

  std::vector<double> out;
  std::vector<float> impulse(256, 0.0f);
  impulse[0] = 0.5f;
  const std::vector<float> silence(256, 0.0f);
  c.Run(impulse, silence, out);
  bool echoed = false;
  for (int block = 0; block < 4; ++block)
  {
    c.Run(silence, silence, out);
    for (double v : out)
      echoed |= std::fabs(v) > 1e-3;
  }
  EXPECT_TRUE(echoed) << "the delay repeats the impulse";

  // Ringing below the silence threshold keeps the count going; after tail and fade the stages stop.
  while (c.chain.TailRunning())
    c.Run(silence, silence, out);
  EXPECT_GT(c.chain.SilentSamples(), 96000);
  c.Run(silence, silence, out);
  for (double v : out)
    ASSERT_EQ(v, 0.0);

  // A signal restarts them at once, with what they held cleared while they stood still.
  c.delay.SetFeedback(0.0);
  impulse[0] = 0.25f;
  c.Run(impulse, silence, out);
  EXPECT_TRUE(c.chain.TailRunning());
  EXPECT_LT(c.chain.SilentSamples(), 256);
  bool repeated = false;
  for (int block = 0; block < 4; ++block)
  {
    c.Run(silence, silence, out);
    for (double v : out)
      repeated |= std::fabs(v) > 1e-3;
  }
  EXPECT_TRUE(repeated);
}

TEST(OutputChain, FadeScalesTheTailLinearlyToZero)
{
  // The chain's delay against a twin fed the same samples outside the chain: during the fade the host hears the
  // twin's output times the fade, and after it nothing.
  constexpr float kLowRate = 8000.0f;
  Chain c(kLowRate);
  StereoDelay twin;
  twin.Prepare(kLowRate, 3.0);
  for (StereoDelay* d : {&c.delay, &twin})
  {
    d->SetDelayTimesMs(10.0, 10.0);
    d->SetInfiniteLoop(true);  // keeps ringing, below the silence threshold
  }
  c.compressor.SetEnabled(false);
  c.chain.SetDelayMix(1.0);
  c.chain.SetReverbMix(0.0);
  c.chain.Prepare(kLowRate);

  const int tail = c.chain.TailSamples();
  const int fade = c.chain.FadeSamples();
  std::vector<float> block(8000, 0.0f);
  block[0] = 1e-6f;  // at the threshold: silent from the first sample on
  const std::vector<float> silence(8000, 0.0f);
  std::vector<double> out;
  int checked = 0;
  for (int start = 0; start < tail + fade + 8000; start += 8000)
  {
    c.Run(block, silence, out);
    for (int i = 0; i < 8000; ++i)
    {
      const int silent = start + i + 1;
      const float expected = silent <= tail + fade ? float(twin.Process(block[size_t(i)], 0.0).left) : 0.0f;
      const float f = silent > tail ? 1.0f - float(silent - tail) / float(fade) : 1.0f;
      if (silent > tail + fade)
        ASSERT_EQ(out[size_t(i)], 0.0) << silent;
      else
      {
        ASSERT_EQ(out[size_t(i)], double(expected * f)) << silent;
        checked += silent > tail && expected != 0.0f ? 1 : 0;
      }
    }
    block[0] = 0.0f;
  }
  EXPECT_GT(checked, fade / 2) << "the twin still rings during the fade";

  // Dormant: the delay is not run, and its stale loop is zeroed meanwhile, so after more silence a signal finds it
  // silent, as a twin reset when the tail ended: the old loop does not come back.
  c.Run(silence, silence, out);
  c.Run(silence, silence, out);
  twin.Reset();
  std::vector<float> wake(8000, 0.0f);
  wake[0] = 1e-3f;
  c.Run(wake, silence, out);
  for (int i = 0; i < 8000; ++i)
    ASSERT_EQ(out[size_t(i)], double(float(twin.Process(wake[size_t(i)], 0.0).left))) << i;
}

// Blocks of 300 samples, so that the tail stops the delay and a signal wakes it inside a block, between two of the
// stretches the chain hands to it: every sample as the twin, run on exactly the samples the tail keeps and cleared
// where the tail ends, gives it.
// Once with the delay alone, once with the reverb after it, which gets the same stretches.
TEST(OutputChain, TheDelayStopsAndWakesInsideABlockAsSampleBySample)
{
  constexpr float kLowRate = 8000.0f;
  constexpr int kBlock = 300;
  for (const bool withReverb : {false, true})
  {
    Chain c(kLowRate);
    StereoDelay twin;
    twin.Prepare(double(kLowRate), 3.0);
    for (StereoDelay* d : {&c.delay, &twin})
    {
      d->SetDelayTimesMs(10.0, 10.0);
      d->SetFeedback(0.5);
    }
    ReverbSection twinReverb;
    twinReverb.Prepare(kLowRate);
    twinReverb.SetWetMix(1.0f);
    c.compressor.SetEnabled(false);
    c.chain.SetDelayMix(1.0);
    c.chain.SetReverbMix(withReverb ? 1.0 : 0.0);
    c.chain.Prepare(kLowRate);

    const int64_t tailAndFade = int64_t(c.chain.TailSamples()) + c.chain.FadeSamples();
    const int wakeAt = int(tailAndFade) + 1000 + 3 * kBlock + 77;
    const std::vector<float> noise = NoiseSamples(1000, 0.1f);
    const std::vector<float> silence(kBlock, 0.0f);
    std::vector<float> block(kBlock);
    std::vector<double> out;
    int64_t silent = 0;
    int stopped = 0;
    for (int start = 0; start < wakeAt + 1000; start += kBlock)
    {
      for (int i = 0; i < kBlock; ++i)
      {
        const int n = start + i;
        const bool woken = n >= wakeAt && n < wakeAt + 1000;
        block[size_t(i)] = n < 1000 ? noise[size_t(n)] : woken ? noise[size_t(n - wakeAt)] : 0.0f;
      }
      c.Run(block, silence, out);
      for (int i = 0; i < kBlock; ++i)
      {
        const float x = block[size_t(i)];
        silent = std::fabs(x) > 1e-6f ? 0 : silent + 1;
        if (silent > tailAndFade)
        {
          // The tail ends: what the stages held is cleared before they run again.
          if (silent == tailAndFade + 1)
          {
            twin.Reset();
            twinReverb.ForEachLine([](void* data, size_t bytes) { std::memset(data, 0, bytes); });
            twinReverb.ClearAllButLines();
          }
          ASSERT_EQ(out[size_t(i)], 0.0) << start + i;
          ++stopped;
          continue;
        }
        float y = float(twin.Process(double(x), double(x)).left);
        if (withReverb)
        {
          float yr = y;
          twinReverb.Process(y, yr);
        }
        const int64_t tail = c.chain.TailSamples();
        const float f = silent > tail ? 1.0f - float(silent - tail) / float(c.chain.FadeSamples()) : 1.0f;
        ASSERT_EQ(out[size_t(i)], double(y * f)) << (withReverb ? "with reverb, sample " : "sample ") << start + i;
      }
    }
    EXPECT_GT(stopped, 0);
  }
}

// A tail that never decays (a delay at full feedback, a frozen reverb) is faded out and stopped by the tail rule;
// new input, however quiet, then starts a fresh tail: the old echoes do not come back, and the output leaves
// silence no faster than the input does.
TEST(OutputChain, NewInputAfterTheTailEndedStartsAFreshTail)
{
  constexpr float kLowRate = 8000.0f;
  constexpr size_t kBlock = 256;
  const struct
  {
    const char* what;
    double mode;
    double freeze;
  } reverbs[] = {{"Misty", ReverbSection::kMisty, 0.0}, {"Stormy, frozen", ReverbSection::kStormy, 1.0}};
  for (const auto& reverb : reverbs)
  {
    Chain c(kLowRate);
    c.compressor.SetEnabled(false);
    c.delay.SetDelayTimesMs(100.0, 100.0);
    c.delay.SetFeedback(1.0);
    c.reverb->SetMode(reverb.mode);
    c.reverb->SetSize(1.0);
    c.reverb->SetFreeze(reverb.freeze);
    c.chain.SetDelayMix(0.5);
    c.chain.SetReverbMix(0.5);
    c.chain.Prepare(kLowRate);

    std::vector<double> out;
    const std::vector<float> silence(kBlock, 0.0f);
    const std::vector<float> noise = NoiseSamples(kBlock, 0.5f);
    for (int b = 0; b < 10; ++b)
      c.Run(noise, silence, out);
    while (c.chain.TailRunning())
      c.Run(silence, silence, out);
    for (int b = 0; b < 40; ++b)
      c.Run(silence, silence, out);

    // 80 ms of a sine at -80 dB, less than the delay's time.
    std::vector<float> quiet(kBlock);
    double ownJump = 0.0;
    double loudest = 0.0;
    double largestJump = 0.0;
    float lastIn = 0.0f;
    double lastOut = 0.0;
    for (size_t b = 0; b < 640 / kBlock; ++b)
    {
      for (size_t i = 0; i < kBlock; ++i)
      {
        quiet[i] = 1e-4f * std::sin(2.0f * 3.14159265f * 200.0f * float(b * kBlock + i) / kLowRate);
        ownJump = std::max(ownJump, double(std::fabs(quiet[i] - lastIn)));
        lastIn = quiet[i];
      }
      c.Run(quiet, silence, out);
      for (double v : out)
      {
        loudest = std::max(loudest, std::fabs(v));
        largestJump = std::max(largestJump, std::fabs(v - lastOut));
        lastOut = v;
      }
    }
    EXPECT_LT(loudest, 2e-4) << reverb.what << ": the old echoes stay away";
    EXPECT_LE(largestJump, ownJump) << reverb.what;
  }
}

TEST(OutputChain, EmptyBlockLeavesTheMeters)
{
  Chain c(48000.0f);
  std::vector<double> out;
  c.Run(std::vector<float>(64, 0.5f), std::vector<float>(64, 0.5f), out);
  const float level = c.chain.OutputLevelDb(0);
  EXPECT_TRUE(std::isfinite(level));
  c.Run({}, {}, out);
  EXPECT_EQ(c.chain.OutputLevelDb(0), level);
  EXPECT_EQ(c.chain.OutputLevelDb(1), level);
}

TEST(OutputChain, ConcurrentTargetsWhileProcessing)
{
  Chain c(48000.0f);
  std::atomic<bool> done{false};
  std::thread writer(
    [&]
    {
      for (int i = 0; i < 5000; ++i)
      {
        c.chain.SetDryWet(double(i % 10) / 10.0);
        c.chain.SetDelayMix(double(i % 7) / 7.0);
        c.chain.SetReverbMix(double(i % 5) / 5.0);
        c.chain.SetOutputGainDb(-double(i % 60));
      }
      done = true;
    });
  const std::vector<float> engine = NoiseSamples(256, 0.5f);
  std::vector<double> out;
  while (!done)
  {
    c.Run(engine, engine, out);
    ASSERT_TRUE(std::isfinite(out[255]));
    ASSERT_TRUE(std::isfinite(c.chain.OutputLevelDb(0)));
  }
  writer.join();
}
