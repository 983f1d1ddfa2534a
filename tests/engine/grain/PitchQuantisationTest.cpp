// Scales, the four quantisers and their tie rules, variation lists and picks, and the pitch probability.
#include "engine/grain/PitchQuantisation.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

TEST(PitchQuantisation, ScaleTable)
{
  const std::vector<std::vector<int32_t>> expected = {
    {0, 2, 4, 5, 7, 9, 11}, {0, 2, 3, 5, 7, 8, 10}, {0, 2, 4, 7, 9},        {0, 3, 5, 7, 10},
    {0, 2, 3, 5, 7, 9, 10}, {0, 2, 4, 5, 7, 9, 10}, {0, 2, 3, 5, 7, 8, 11}, {0, 1, 3, 5, 7, 8, 10},
    {0, 2, 4, 6, 7, 9, 11}, {0, 1, 3, 5, 6, 8, 10}, {0, 2, 4, 6, 8, 10},    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
  };
  for (int32_t scale = -1; scale <= 12; ++scale)
  {
    ScaleIntervals intervals;
    const int32_t count = GetScaleIntervals(scale, intervals);
    const auto& want = expected[scale >= 0 && scale < 12 ? scale : 0];
    ASSERT_EQ(count, static_cast<int32_t>(want.size())) << scale;
    for (int32_t i = 0; i < count; ++i)
      EXPECT_EQ(intervals[i], want[i]) << scale;
  }
}

struct ScaleCase
{
  float x;
  int32_t mode;
  int32_t scale;
  float expected;
};

TEST(PitchQuantisation, QuantizePitchToScale)
{
  const ScaleCase cases[] = {
    {6.0f, kPitchOctaves, 0, 0.0f},  // 0 and 12 equally far: the earlier, lower wins
    {6.1f, kPitchOctaves, 0, 12.0f},
    {-30.0f, kPitchOctaves, 0, -24.0f},
    {30.0f, kPitchScale, 0, 24.0f},  // results stay within -24..24
    {1.0f, kPitchScale, 0, 0.0f},  // tie between 0 and 2
    {-0.5f, kPitchScale, 0, -1.0f},  // tie between -1 and 0: -1 comes first
    {5.6f, kPitchScale, 2, 7.0f},  // Pent Maj has no 5
    {5.4f, kPitchOctFifths, 0, 7.0f},
    {-5.4f, kPitchOctFifths, 0, -5.0f},  // -12 + 7
    {2.5f, kPitchChromatic, 0, 3.0f},
    {-2.5f, kPitchChromatic, 0, -3.0f},
    {7.4f, kPitchFree, 0, 7.4f},
    {3.2f, 99, 0, 4.0f},  // unknown modes quantise to the scale
    {std::numeric_limits<float>::quiet_NaN(), kPitchFree, 0, 0.0f},
    {std::numeric_limits<float>::infinity(), kPitchChromatic, 0, 0.0f},
  };
  for (const ScaleCase& c : cases)
    EXPECT_EQ(QuantizePitchToScale(c.x, c.mode, c.scale), c.expected) << c.x << " mode " << c.mode;
}

TEST(PitchQuantisation, KeyQuantisersBreakTiesTheirOwnWay)
{
  // C# between C and D in C major: the key snap goes down, the offset and range snaps go up.
  EXPECT_EQ(QuantizePitchToKey(61.0f, 0.0f, kPitchScale, 0, 0), 60.0f);
  EXPECT_EQ(QuantizePitchToKeyOffset(61.0f, 0.0f, kPitchScale, 0, 0), 62.0f);
  EXPECT_EQ(QuantizePitchInRange(61.0f, 0.0f, 0, 0, 1.0f), 62.0f);
  // In A (key 9) major, A# lies between A and B.
  EXPECT_EQ(QuantizePitchToKey(70.0f, 0.0f, kPitchScale, 0, 9), 69.0f);
  EXPECT_EQ(QuantizePitchToKeyOffset(69.0f, 1.0f, kPitchScale, 0, 9), 71.0f);
}

TEST(PitchQuantisation, QuantizePitchToKey)
{
  struct Case
  {
    float a;
    float b;
    int32_t mode;
    int32_t key;
    float expected;
  };
  const Case cases[] = {
    {60.4f, 1.6f, kPitchScale, 0, 62.0f},  // a is rounded first: 60 + 1.6 lies nearest D
    {60.6f, 1.6f, kPitchScale, 0, 62.0f},  // 61 + 1.6 = 62.6: D
    {59.0f, 7.0f, kPitchScale, 2, 66.0f},  // D major has F#
    {64.0f, -13.0f, kPitchScale, 0, 50.0f},  // a lower octave
    {60.3f, 2.4f, kPitchChromatic, 0, 62.3f},  // not Scale: offset path, chromatic offset keeps a as it is
    {60.0f, 5.4f, kPitchOctFifths, 0, 67.0f},  // not Scale: fifths in the key
    {60.0f, 1.0f, kPitchScale, -1, 60.0f},  // no key: scale quantise the offset (1 -> 0, tie down)
    {60.0f, 1.2f, kPitchScale, 12, 62.0f},  // a key outside 0..11 counts as none
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(QuantizePitchToKey(c.a, c.b, c.mode, 0, c.key), c.expected) << c.a << " + " << c.b;
  EXPECT_EQ(QuantizePitchToKey(1e30f, 0.0f, kPitchScale, 0, 0), 1e30f) << "out of any musical range";
}

TEST(PitchQuantisation, QuantizePitchInRangeKeepsTheRatioWithinEightfold)
{
  // Ratio factor 1: notes from a - 36 to a + 36.
  EXPECT_EQ(QuantizePitchInRange(60.0f, 40.0f, 0, 0, 1.0f), 96.0f);
  EXPECT_EQ(QuantizePitchInRange(60.0f, -40.0f, 0, 0, 1.0f), 24.0f);
  // A ratio factor of 2 halves the room upwards.
  EXPECT_EQ(QuantizePitchInRange(60.0f, 40.0f, 0, 0, 2.0f), 84.0f);
  EXPECT_EQ(QuantizePitchInRange(60.0f, 2.6f, 0, 0, 1.0f), 62.0f);
  for (float f : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()})
    EXPECT_EQ(QuantizePitchInRange(60.0f, 3.0f, 0, 0, f), 60.0f) << f;
}

TEST(PitchQuantisation, VariationLists)
{
  struct Case
  {
    int32_t mode;
    int32_t scale;
    int32_t octaves;
    bool up;
    bool down;
    std::vector<float> expected;
  };
  const Case cases[] = {
    {kPitchScale, 0, 1, true, true, {2, -2, 4, -4, 5, -5, 7, -7, 9, -9, 11, -11}},
    {kPitchOctFifths, 0, 2, true, false, {12, 24, 7, 19}},
    {kPitchOctaves, 0, 3, false, true, {-12, -24, -36}},
    {kPitchOctaves, 0, 7, true, false, {12, 24, 36}},  // octaves clamp to 3
    {kPitchOctaves, 0, 0, true, false, {12}},
    {kPitchScale, 3, 2, true, false, {3, 5, 7, 10, 12, 15, 17, 19, 22}},
    {kPitchFree, 0, 2, true, true, {}},
    {kPitchChromatic, 0, 1, false, false, {}},
  };
  for (const Case& c : cases)
  {
    PitchVariationList offsets;
    const int32_t count = BuildPitchVariationOffsets(c.mode, c.scale, c.octaves, c.up, c.down, offsets);
    ASSERT_EQ(count, static_cast<int32_t>(c.expected.size())) << c.mode;
    for (int32_t i = 0; i < count; ++i)
      EXPECT_EQ(offsets[i], c.expected[i]) << c.mode << " entry " << i;
  }
  PitchVariationList offsets;
  EXPECT_EQ(BuildPitchVariationOffsets(kPitchChromatic, 0, 3, true, true, offsets), 72);
  EXPECT_EQ(offsets[71], -36.0f);
}

TEST(PitchQuantisation, RandomGeneratorIsTheVoiceGenerator)
{
  uint32_t state = 12345;
  const float u = NextRandom(state);
  EXPECT_EQ(state, 87628868u);  // 12345 × 1664525 + 1013904223 mod 2^32
  EXPECT_EQ(u, static_cast<float>(87628868u) * 0x1p-32f);
  state = 0xFFFFFFFFu - 1013904223u + 1u;  // the next state is 0xFFFFFFFF × 1664525 + ... : any value, never > 1
  for (int i = 0; i < 1000; ++i)
  {
    const float v = NextRandom(state);
    EXPECT_GE(v, 0.0f);
    EXPECT_LE(v, 1.0f);
  }
}

TEST(PitchQuantisation, PickPitchVariationDrawsOnceFromTheList)
{
  for (uint32_t seed : {1u, 12345u, 99999u, 0xDEADBEEFu})
  {
    uint32_t expectedState = seed;
    const float u = NextRandom(expectedState);
    PitchVariationList offsets;
    const int32_t count = BuildPitchVariationOffsets(kPitchScale, 0, 2, true, true, offsets);
    uint32_t state = seed;
    const float v = PickPitchVariation(kPitchScale, 2, kVarBoth, 0, state);
    EXPECT_EQ(state, expectedState);
    EXPECT_EQ(v, offsets[std::min(static_cast<int32_t>(u * count), count - 1)]);

    // Free draws a continuous interval over the direction's range.
    state = seed;
    EXPECT_FLOAT_EQ(PickPitchVariation(kPitchFree, 1, kVarBoth, 0, state), -12.0f + u * 24.0f);
    state = seed;
    EXPECT_FLOAT_EQ(PickPitchVariation(kPitchFree, 3, kVarUp, 0, state), u * 36.0f);
    state = seed;
    EXPECT_FLOAT_EQ(PickPitchVariation(kPitchFree, 2, kVarDown, 0, state), -24.0f + u * 24.0f);
  }
  // No entries or an unknown direction: no draw, no variation.
  uint32_t state = 7;
  EXPECT_EQ(PickPitchVariation(kPitchFree, 1, 5, 0, state), 0.0f);
  EXPECT_EQ(PickPitchVariation(kPitchOctaves, 1, 5, 0, state), 0.0f);
  EXPECT_EQ(state, 7u);
}

TEST(PitchQuantisation, PitchProbabilitySpreadsVariationsEvenly)
{
  struct Case
  {
    float probability;
    std::vector<int> varied;  // 1-based grains among the first eight
  };
  const Case cases[] = {
    {0.5f, {2, 4, 6, 8}},
    {0.25f, {4, 8}},
    {1.0f, {1, 2, 3, 4, 5, 6, 7, 8}},
    {0.0f, {}},
    {std::numeric_limits<float>::quiet_NaN(), {}},
  };
  for (const Case& c : cases)
  {
    float accumulator = 0.0f;
    std::vector<int> varied;
    for (int grain = 1; grain <= 8; ++grain)
      if (AdvancePitchProbability(accumulator, c.probability))
        varied.push_back(grain);
    EXPECT_EQ(varied, c.varied) << c.probability;
    EXPECT_TRUE(std::isfinite(accumulator));
  }
}

TEST(PitchQuantisation, ResolveKey)
{
  EXPECT_EQ(ResolveKey(0, 5), -1);
  EXPECT_EQ(ResolveKey(1, 5), 0);
  EXPECT_EQ(ResolveKey(12, 5), 11);
  EXPECT_EQ(ResolveKey(13, 5), 5);
  EXPECT_EQ(ResolveKey(13, -1), -1) << "Auto without a detected key behaves as Off";
  EXPECT_EQ(ResolveKey(13, 40), -1);
  EXPECT_EQ(ResolveKey(-3, 5), -1);
}
