// The grain/stretch crossfade: its ramp across blocks and that it never steps.
#include "engine/layer/EngineCrossfade.h"
#include "tests/engine/EngineRate.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace
{
// Mixes a block with grain = 0 and stretch = 1, so the output is the stretch share itself.
std::vector<float> Weights(const EngineCrossfade::Block& block, size_t frames)
{
  std::vector<float> left(frames, 0.0f), right(frames, 0.0f);
  const std::vector<float> one(frames, 1.0f);
  EngineCrossfade::Mix(block, left.data(), right.data(), one.data(), one.data(), frames);
  EXPECT_EQ(left, right);
  return left;
}

TEST(EngineCrossfadeTest, RampSpreadsOverBlocksAndShortBlocksEndProportionally)
{
  EngineCrossfade fade;
  fade.Prepare(48000.0f);  // 480 samples

  EngineCrossfade::Block block = fade.Plan(1.0f, 100);
  EXPECT_FLOAT_EQ(block.start, 0.0f);
  EXPECT_NEAR(block.end, 100.0f / 480.0f, 1e-6f);
  EXPECT_EQ(block.rampFrames, 100u);

  std::vector<float> all = Weights(block, 100);
  for (size_t frames : {200u, 64u, 512u})
  {
    block = fade.Plan(1.0f, frames);
    const std::vector<float> w = Weights(block, frames);
    all.insert(all.end(), w.begin(), w.end());
  }
  // Sample i of the whole ramp carries (i + 1) / 480 until the ramp is done, then 1.
  for (size_t i = 0; i < all.size(); ++i)
    ASSERT_NEAR(all[i], std::min(1.0f, float(i + 1) / 480.0f), 2e-6f) << "sample " << i;
  EXPECT_FLOAT_EQ(fade.Mix(), 1.0f);
  EXPECT_TRUE(fade.Plan(1.0f, 64).AllStretch());
}

TEST(EngineCrossfadeTest, FractionalRampLengthRoundsUp)
{
  EngineCrossfade fade;
  fade.Prepare(44100.0f);
  const EngineCrossfade::Block block = fade.Plan(1.0f, 1024);
  EXPECT_EQ(block.rampFrames, size_t(std::ceil(44100.0f * 0.01f)));
  EXPECT_FLOAT_EQ(block.end, 1.0f);
  EXPECT_FLOAT_EQ(fade.RampRemaining(), 0.0f);
}

TEST(EngineCrossfadeTest, SwitchingBackMidRampStartsFromTheCurrentMix)
{
  EngineCrossfade fade;
  fade.Prepare(48000.0f);
  fade.Plan(1.0f, 120);
  const EngineCrossfade::Block back = fade.Plan(0.0f, 240);
  EXPECT_NEAR(back.start, 0.25f, 1e-6f);
  EXPECT_NEAR(back.end, 0.25f * 0.5f, 1e-6f);
  EXPECT_TRUE(fade.Plan(0.0f, 240).end == 0.0f);
  EXPECT_TRUE(fade.Plan(0.0f, 16).AllGrain());
}

// Two unrelated sines crossfaded back and forth over odd block sizes: no output step is larger than the inputs'
// own steps plus what a 10 ms ramp can add. A hard switch would step by up to 2.
TEST(EngineCrossfadeTest, CrossfadeNeverSteps)
{
  EngineCrossfade fade;
  fade.Prepare(kRate);
  const size_t blocks[] = {37, 64, 5, 300, 128, 1, 77, 512, 19, 256, 33, 400, 7, 128};
  std::vector<float> out;
  float inputStep = 0.0f;
  size_t t = 0;
  const auto grain = [&](size_t i) { return std::sin(2.0f * 3.1415927f * 440.0f * float(i) / kRate); };
  const auto stretch = [&](size_t i) { return std::cos(2.0f * 3.1415927f * 1234.5f * float(i) / kRate + 1.0f); };
  for (size_t b = 0; b < std::size(blocks); ++b)
  {
    const size_t n = blocks[b];
    // The engine switches every third block, often before a ramp has finished.
    const float target = (b / 3) % 2 == 0 ? 1.0f : 0.0f;
    std::vector<float> l(n), r(n), sl(n), sr(n);
    for (size_t i = 0; i < n; ++i)
    {
      l[i] = r[i] = grain(t + i);
      sl[i] = sr[i] = stretch(t + i);
      if (t + i > 0)
        inputStep = std::max(
          {inputStep, std::fabs(grain(t + i) - grain(t + i - 1)), std::fabs(stretch(t + i) - stretch(t + i - 1))});
    }
    const EngineCrossfade::Block block = fade.Plan(target, n);
    EngineCrossfade::Mix(block, l.data(), r.data(), sl.data(), sr.data(), n);
    out.insert(out.end(), l.begin(), l.end());
    t += n;
  }
  float largest = 0.0f;
  for (size_t i = 1; i < out.size(); ++i)
    largest = std::max(largest, std::fabs(out[i] - out[i - 1]));
  EXPECT_LE(largest, inputStep + 2.0f / 480.0f + 1e-5f);
}
}  // namespace
