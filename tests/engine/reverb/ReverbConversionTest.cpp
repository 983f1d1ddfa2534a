// Conversions on the reverb's audio path that must be defined for every input: the 16-bit loop memory, the
// saturating integer conversion and the shimmer pitch mapping.
#include "engine/dsp/Clamps.h"
#include "engine/dsp/SaturatingCast.h"
#include "engine/reverb/LoopMemory16.h"
#include "engine/reverb/ReverbSection.h"
#include "engine/reverb/StormyReverb.h"
#include "tests/NonFinite.h"

#include <cmath>
#include <emmintrin.h>
#include <gtest/gtest.h>
#include <limits>

namespace
{
TEST(LoopMemory16, StoresTruncateAndSaturateBySign)
{
  const struct
  {
    float in;
    int16_t stored;
  } cases[] = {
    {0.0f, 0},         {0.5f, 16384},       {-0.5f, -16384}, {0.9f / 32768.0f, 0}, {-0.9f / 32768.0f, 0},
    {1.0f, 32767},     {-1.0f, -32768},     {1.5f, 32767},   {-1.5f, -32768},      {2.0f, 32767},
    {65536.0f, 32767}, {-65536.0f, -32768}, {1e30f, 32767},  {-1e30f, -32768},     {kInf, 32767},
    {-kInf, -32768},   {kNaN, 0},           {-kNaN, 0},
  };
  for (const auto& c : cases)
  {
    EXPECT_EQ(StoreSample16(c.in), c.stored) << c.in;
    // The four-lane store, with the case in every lane.
    int32_t lanes[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), StoreSamples16(_mm_set1_ps(c.in)));
    for (int lane = 0; lane < 4; ++lane)
      EXPECT_EQ(static_cast<int16_t>(lanes[lane]), c.stored) << c.in << " lane " << lane;
  }
  EXPECT_FLOAT_EQ(LoadSample16(StoreSample16(0.25f)), 0.25f);
  EXPECT_FLOAT_EQ(LoadSample16(-32768), -1.0f);
}

TEST(LoopMemory16, OffsetsReadBackwardsFromTheWritePosition)
{
  LoopMemory16 m;
  m.Allocate();
  for (int i = 0; i < 40000; ++i)
  {
    m.Step();
    m.Write(10, static_cast<float>(i % 1000) / 1000.0f);
  }
  // The value written o samples ago sits o entries above the position.
  for (int o : {0, 1, 37, 999})
    EXPECT_NEAR(m.Read(10 + o), static_cast<float>((39999 - o) % 1000) / 1000.0f, 1.0f / 32768.0f) << o;
}

// A four-entry read is four single reads, also where it runs past the ring end into the mirrored entries, whether
// each write kept the mirror or the writes of a step were mirrored together.
TEST(LoopMemory16, FourEntryReadsMatchSingleReadsAcrossTheRingEnd)
{
  for (bool together : {false, true})
  {
    LoopMemory16 m;
    m.Allocate();
    for (int i = 0; i < 2 * LoopMemory16::kSize + 5; ++i)
    {
      m.Step();
      const float a = static_cast<float>(i % 2000 - 1000) / 1024.0f;
      const float b = static_cast<float>(i % 777) / 1024.0f;
      if (together)
      {
        m.WriteUnmirrored(0, StoreSample16(a));
        m.WriteUnmirrored(7, StoreSample16(b));
        m.Mirror();
      }
      else
      {
        m.Write(0, a);
        m.Write(7, b);
      }
    }
    for (int32_t offset = 0; offset < LoopMemory16::kSize; ++offset)
    {
      const uint64_t four = m.ReadFour(offset);
      for (int k = 0; k < 4; ++k)
        ASSERT_EQ(LoadSample16(static_cast<int16_t>(four >> (16 * k))), m.Read(offset + k))
          << together << " " << offset << " " << k;
    }
  }
}

TEST(SaturatingCast, DefinedForEveryDouble)
{
  const struct
  {
    double in;
    int32_t out;
  } cases[] = {
    {0.0, 0},
    {1.9, 1},
    {-1.9, -1},
    {2147483646.0, 2147483646},
    {3e9, INT32_MAX},
    {-3e9, INT32_MIN},
    {1e300, INT32_MAX},
    {double(kInf), INT32_MAX},
    {-double(kInf), INT32_MIN},
    {double(kNaN), 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SaturatingToInt32(c.in), c.out) << c.in;
  EXPECT_EQ(ClampNanToLow(kNaN, 1.0f, 112.0f), 1.0f);
  EXPECT_EQ(ClampNanToLow(kInf, 1.0f, 112.0f), 112.0f);
}

TEST(ShimmerPitch, DeadZoneInTheMiddleAndAnOctaveAtEachEnd)
{
  const struct
  {
    double value;
    float semitones;
  } cases[] = {{0.5, 0.0f}, {0.46, 0.0f}, {0.54, 0.0f}, {0.0, -12.0f}, {1.0, 12.0f}, {-3.0, -12.0f}, {9.0, 12.0f}};
  for (const auto& c : cases)
    EXPECT_NEAR(ReverbSection::ShimmerPitchFromParam(c.value), c.semitones, 1e-5) << c.value;
  // Smoothstep in the magnitude, raised to 1.75: halfway out (x = 0.5) is 12 * 0.5^1.75 semitones.
  EXPECT_NEAR(ReverbSection::ShimmerPitchFromParam(0.5 + 0.5 * (0.08 + 0.46)), 12.0 * std::pow(0.5, 1.75), 1e-4);
  float previous = -13.0f;
  for (int i = 0; i <= 100; ++i)
  {
    const float p = ReverbSection::ShimmerPitchFromParam(i / 100.0);
    EXPECT_GE(p, previous);
    previous = p;
  }
}

TEST(ShimmerPitch, RatioTruncatesToA256thOfASemitone)
{
  const struct
  {
    float semitones;
    double ratio;
  } cases[] = {
    {0.0f, 1.0},
    {12.0f, 2.0},
    {-12.0f, 0.5},
    {7.0f, std::pow(2.0, 7.0 / 12.0)},
    {0.3f, std::pow(2.0, 76.0 / 3072.0)},
    {-0.3f, std::pow(2.0, -1.0 / 12.0) * std::pow(2.0, 179.0 / 3072.0)},
    {40.0f, 2.0},
    {kNaN, 0.5},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(StormyReverb::ShimmerRatio(c.semitones), c.ratio, 2e-6 * c.ratio) << c.semitones;
}
}  // namespace
