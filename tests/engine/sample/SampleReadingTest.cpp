// Cubic reads against reference maths, their clamping of any position, the live-seam blend and the channel reader.
#include "engine/sample/SampleReading.h"

#include "storage/SampleBuffer.h"
#include "tests/NonFinite.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace
{
std::vector<float> Ramp(size_t frames, const std::function<double(double)>& f)
{
  std::vector<float> data(frames);
  for (size_t i = 0; i < frames; ++i)
    data[i] = static_cast<float>(f(static_cast<double>(i)));
  return data;
}
}  // namespace

TEST(ReadStereo, ReproducesLinearAndQuadraticRampsExactly)
{
  // Catmull-Rom has quadratic precision: inside the bounds (one tap of margin) it is exact for these.
  struct Case
  {
    const char* name;
    std::function<double(double)> f;
    double tolerance;
  };
  const Case cases[] = {
    {"linear", [](double x) { return 0.25 * x - 3.0; }, 2e-5},
    {"quadratic", [](double x) { return 0.01 * x * x - 0.2 * x + 1.0; }, 2e-4},
  };
  for (const Case& c : cases)
  {
    const std::vector<float> left = Ramp(64, c.f);
    const std::vector<float> right = Ramp(64, [&](double x) { return -c.f(x); });
    for (float x = 1.0f; x <= 61.0f; x += 0.37f)
    {
      float l = 0.0f;
      float r = 0.0f;
      ReadStereo(left.data(), right.data(), x, 64, 0, 64, l, r);
      EXPECT_NEAR(l, c.f(x), c.tolerance) << c.name << " at " << x;
      EXPECT_NEAR(r, -c.f(x), c.tolerance) << c.name << " at " << x;
    }
  }
}

TEST(ReadStereo, CubicRampFollowsTheCatmullRomReference)
{
  // A cubic is not reproduced exactly; the read must equal the reference formula on its four taps, whose error
  // against x³ is t(1 - t)(1 - 2t)... bounded by 0.1 for unit spacing.
  const std::vector<float> data = Ramp(32, [](double x) { return x * x * x / 1000.0; });
  for (float x = 1.0f; x <= 29.0f; x += 0.29f)
  {
    const auto i = static_cast<size_t>(x);
    const float t = x - static_cast<float>(i);
    const double a = data[i - 1], b = data[i], c = data[i + 1], d = data[i + 2];
    const double reference = b + static_cast<double>(t) * 0.5 * (c - a) +
                             static_cast<double>(t * t) * (a - 2.5 * b + 2.0 * c - 0.5 * d) +
                             static_cast<double>(t * t * t) * (1.5 * (b - c) + 0.5 * (d - a));
    float l = 0.0f;
    float r = 0.0f;
    ReadStereo(data.data(), data.data(), x, 32, 0, 32, l, r);
    EXPECT_NEAR(l, reference, 1e-5) << x;
    EXPECT_NEAR(l, static_cast<double>(x * x * x) / 1000.0, 0.1 / 1000.0 + 1e-5) << x;
  }
}

TEST(ReadStereo, PositionsOutsideTheBoundsReadTheEdgeFrames)
{
  const std::vector<float> data = Ramp(16, [](double x) { return 10.0 + x; });
  struct Case
  {
    float x;
    uint64_t frames;
    uint64_t start;
    uint64_t end;
    float expected;
  };
  const Case cases[] = {
    {-5.0f, 16, 0, 16, 10.0f},  // below the start reads the first frame
    {2.0f, 16, 4, 12, 14.0f},  // below the start index
    {50.0f, 16, 0, 16, 25.0f},  // beyond the end: the last allowed frame, no extrapolation
    {11.5f, 16, 4, 12, 21.0f},  // end index 12 allows frames up to 11
    {kNaN, 16, 4, 12, 14.0f},  // not a number: the first allowed frame
    {kInf, 16, 4, 12, 21.0f},  {-kInf, 16, 4, 12, 14.0f},
    {3.0f, 16, 40, 60, 25.0f},  // a start beyond the frames: the last frame
    {3.0f, 16, 0, 100, 13.0f},  // an end beyond the frames is limited to them
    {3.0f, 8, 0, 16, 13.0f},  // F smaller than the bounds wins
    {20.0f, 8, 0, 16, 17.0f},  {5.0f, 16, 9, 9, 19.0f},  // an empty region still reads its start frame
  };
  for (const Case& c : cases)
  {
    float l = -1.0f;
    float r = -1.0f;
    ReadStereo(data.data(), data.data(), c.x, c.frames, c.start, c.end, l, r);
    EXPECT_FLOAT_EQ(l, c.expected) << c.x << " in [" << c.start << ", " << c.end << ") of " << c.frames;
    EXPECT_EQ(l, r);
  }
}

TEST(ReadStereo, TinyAndEmptyBuffers)
{
  const std::vector<float> four = {1.0f, 2.0f, 3.0f, 4.0f};
  float l = -1.0f;
  float r = -1.0f;
  ReadStereo(four.data(), four.data(), 1.5f, 4, 0, 4, l, r);
  EXPECT_FLOAT_EQ(l, 2.5f);
  ReadStereo(four.data(), four.data(), 0.5f, 1, 0, 1, l, r);
  EXPECT_EQ(l, 1.0f) << "one frame reads that frame";
  ReadStereo(four.data(), four.data(), 1.0f, 0, 0, 4, l, r);
  EXPECT_EQ(l, 0.0f);
  EXPECT_EQ(r, 0.0f);
  ReadStereo(nullptr, nullptr, 1.0f, 4, 0, 4, l, r);
  EXPECT_EQ(l, 0.0f);
}

class LiveSeamRead : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // A 200-frame loop whose head is at frame 50; the 25-frame seam behind it holds the old content -1.
    buffer.loopMode = 1;
    buffer.loopLength = 200;
    buffer.ResetSeamCrossfade();
    for (uint64_t i = 0; i < 200; ++i)
      buffer.left[i] = buffer.right[i] = 1.0f;
    buffer.writeIndex = 50;
    buffer.historyPos = 0;
    buffer.historyCount = buffer.seamLength;
    for (uint64_t i = 0; i < buffer.seamLength; ++i)
      buffer.history.left[i] = buffer.history.right[i] = -1.0f;
  }
  SampleBuffer buffer{1000.0f};
};

TEST_F(LiveSeamRead, FadesFromTheOverwrittenToTheNewRecordingBehindTheHead)
{
  ASSERT_EQ(buffer.seamLength, 25u);
  for (uint64_t age = 1; age < 24; ++age)
  {
    const uint64_t index = 50 - age;
    // Taps one frame either side have their own ages; at t = 0 only the centre tap counts.
    const float w = static_cast<float>(age) / 25.0f;
    const float s = std::sin(w * 1.5707963f);
    const float c = std::cos(w * 1.5707963f);
    float l = 0.0f;
    float r = 0.0f;
    ReadStereoLiveSeam(buffer, static_cast<float>(index), 200, 0, 200, l, r);
    EXPECT_NEAR(l, s - c, 1e-5) << age;
    EXPECT_NEAR(r, s - c, 1e-5) << age;
  }
  float l = 0.0f;
  float r = 0.0f;
  ReadStereoLiveSeam(buffer, 100.0f, 200, 0, 200, l, r);
  EXPECT_EQ(l, 1.0f) << "far from the head only the recording sounds";
  ReadStereoLiveSeam(buffer, 50.0f, 200, 0, 200, l, r);
  EXPECT_NEAR(l, 1.0f, 1e-6) << "at the head the live frame is its own partner";
}

TEST_F(LiveSeamRead, StaysInsideTheChannelsWhenTheLoopOutgrowsThem)
{
  buffer.loopLength = 100000000;  // more than the channels hold
  buffer.writeIndex = 99999999;
  float l = 0.0f;
  float r = 0.0f;
  ReadStereoLiveSeam(buffer, 1e9f, 100000000, 0, 100000000, l, r);
  EXPECT_TRUE(std::isfinite(l));
  ReadStereoLiveSeam(buffer, kNaN, 100000000, 0, 100000000, l, r);
  EXPECT_TRUE(std::isfinite(l));
}

TEST(SampleReader, CrossfadedStartAndWrappedIndices)
{
  const std::vector<float> data = Ramp(10, [](double x) { return x; });
  SampleReader reader;
  reader.data = data.data();
  reader.length = 10;
  EXPECT_EQ(reader.ReadCrossfaded(3), 3.0f);
  EXPECT_EQ(reader.ReadWrapped(13, false, 1.0f, 0.0f), 3.0f);
  EXPECT_EQ(reader.ReadWrapped(-1, false, 1.0f, 0.0f), 9.0f);
  EXPECT_EQ(reader.ReadWrapped(-21, false, 1.0f, 0.0f), 9.0f);
  EXPECT_EQ(reader.ReadCrossfaded(10), 0.0f) << "outside the data is silence";
  EXPECT_EQ(reader.ReadCrossfaded(-1), 0.0f);

  // The loop start fades in against the loop end read backwards.
  reader.startFadeLength = 4;
  for (int64_t i = 0; i < 4; ++i)
  {
    const float a = static_cast<float>(i) / 4.0f * 1.5707963f;
    EXPECT_NEAR(reader.ReadCrossfaded(i), std::cos(a) * (9.0f - i) + std::sin(a) * i, 1e-5) << i;
  }
  EXPECT_EQ(reader.ReadCrossfaded(4), 4.0f);
  reader.startFadeLength = 50;  // longer than the data: the mirror index stays inside
  EXPECT_TRUE(std::isfinite(reader.ReadCrossfaded(9)));

  SampleReader empty;
  EXPECT_EQ(empty.ReadWrapped(3, false, 1.0f, 0.0f), 0.0f);
  EXPECT_EQ(empty.ReadInterpolated(3, 0x8000), 0.0f);
}

TEST(SampleReader, InterpolatesBetweenTheSecondAndThirdFrame)
{
  const std::vector<float> data = Ramp(64, [](double x) { return 2.0 * x; });
  SampleReader reader;
  reader.data = data.data();
  reader.length = 64;
  for (int32_t fraction : {0, 0x4000, 0x8000, 0xFFFF, 0x12345})
  {
    const float t = static_cast<float>(fraction & 0xFFFF) / 65536.0f;
    EXPECT_NEAR(reader.ReadInterpolated(10, fraction), 2.0f * (11.0f + t), 1e-4) << fraction;
  }
}

TEST_F(LiveSeamRead, ReaderBlendsTheSeamThroughTheBufferCallbacks)
{
  SampleReader reader;
  reader.data = buffer.left.data();
  reader.length = 200;
  reader.context = &buffer;
  reader.seamWeight = SeamWeightOfBuffer;
  reader.seamPartner = SeamPartnerLeft;
  // Frames 38..41 all lie inside the seam; the weight of frame 39 (age 11) blends all four.
  const float w = 11.0f / 25.0f;
  const float expected = std::sin(w * 1.5707963f) - std::cos(w * 1.5707963f);
  EXPECT_NEAR(reader.ReadInterpolated(38, 0), expected, 1e-5);
  EXPECT_EQ(reader.ReadInterpolated(100, 0), 1.0f);
  float partner = 0.0f;
  EXPECT_TRUE(SeamPartnerRight(&buffer, 45, partner));
  EXPECT_EQ(partner, -1.0f);
  EXPECT_FALSE(SeamPartnerRight(&buffer, -1, partner));
  EXPECT_EQ(SeamWeightOfBuffer(nullptr, 3), -1.0f);
}
