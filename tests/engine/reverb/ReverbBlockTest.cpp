// The reverb section's block entry point against a call per sample: the same output bit for bit.
#include "engine/reverb/ReverbSection.h"
#include "tests/engine/reverb/ReverbTestSupport.h"

#include <bit>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

using namespace reverbtest;

namespace
{
// What changes before a block: the settings each character reads, written to both sections alike.
struct BlockStep
{
  int length;
  SectionSettings settings;
};
}  // namespace

// Blocks of uneven lengths (across the 128-sample parameter boundary and Misty's internal block), every character,
// freeze, shimmer, tone and mode switches between blocks, a dry share in the output, non-finite and overflowing
// input samples.
TEST(ReverbBlock, MatchesACallPerSampleBitForBit)
{
  FlushDenormals flush;
  constexpr int S = ReverbSection::kStormy, C = ReverbSection::kCloudy, M = ReverbSection::kMisty;
  const BlockStep steps[] = {
    {300, {S, 0.5, 0.5, 1.0, 0.5, 0.0, 0.0}},   {1, {S, 0.9, 0.2, 1.0, 1.0, 0.0, 0.0}},
    {127, {S, 0.9, 0.2, 1.0, 1.0, 0.0, -40.0}}, {129, {S, 0.3, 0.8, 1.0, 0.0, 0.0, 60.0}},
    {2000, {S, 0.3, 0.8, 1.0, 0.0, 1.0, 60.0}}, {64, {S, 0.7, 0.8, 1.0, 0.2, 1.0, 0.0}},
    {517, {S, 0.7, 0.1, 1.0, 0.9, 0.0, 0.0}},   {3, {C, 0.7, 0.1, 1.0, 0.9, 0.0, 0.0}},
    {256, {C, 0.2, 0.6, 1.0, 0.5, 0.0, -80.0}}, {1000, {C, 1.0, 0.0, 1.0, 0.5, 0.0, 0.0}},
    {77, {M, 1.0, 0.0, 1.0, 0.5, 0.0, 0.0}},    {128, {M, 0.4, 0.5, 1.0, 0.5, 0.0, 30.0}},
    {1500, {M, 0.8, 0.9, 1.0, 0.5, 0.0, 30.0}}, {5, {M, 0.1, 0.9, 1.0, 0.5, 0.0, 0.0}},
    {700, {S, 0.1, 0.9, 1.0, 0.1, 0.0, 0.0}},   {33, {C, 0.6, 0.3, 1.0, 0.5, 0.0, 0.0}},
    {900, {M, 0.6, 0.3, 1.0, 0.5, 0.0, -10.0}}, {1200, {S, 1.0, 0.5, 1.0, 0.95, 0.0, 0.0}},
  };

  for (const float wetMix : {1.0f, 0.6f})
  {
    ReverbSection perSample, block;
    SectionSettings s;
    Configure(perSample, s);
    Configure(block, s);
    perSample.SetWetMix(wetMix);
    block.SetWetMix(wetMix);
    Noise noise(21);
    int position = 0;
    for (const BlockStep& b : steps)
    {
      ApplySettings(perSample, b.settings);
      ApplySettings(block, b.settings);
      std::vector<float> left(size_t(b.length)), right(size_t(b.length));
      for (int i = 0; i < b.length; ++i)
      {
        left[size_t(i)] = noise.Next();
        right[size_t(i)] = noise.Next();
        if ((position + i) % 997 == 500)
          left[size_t(i)] = std::numeric_limits<float>::quiet_NaN();
        // Overflowing input drives a core non-finite: it restarts at the same sample either way.
        if ((position + i) % 1100 == 600)
          left[size_t(i)] = right[size_t(i)] = (position + i) % 2200 == 600 ? 3e38f : -3e38f;
      }
      std::vector<float> expectedLeft = left, expectedRight = right;
      for (int i = 0; i < b.length; ++i)
        perSample.Process(expectedLeft[size_t(i)], expectedRight[size_t(i)]);
      block.ProcessBlock(left.data(), right.data(), b.length);
      for (int i = 0; i < b.length; ++i)
      {
        ASSERT_EQ(std::bit_cast<uint32_t>(left[size_t(i)]), std::bit_cast<uint32_t>(expectedLeft[size_t(i)]))
          << "wet mix " << wetMix << ", sample " << position + i;
        ASSERT_EQ(std::bit_cast<uint32_t>(right[size_t(i)]), std::bit_cast<uint32_t>(expectedRight[size_t(i)]))
          << "wet mix " << wetMix << ", sample " << position + i;
      }
      position += b.length;
    }
  }
}
