// The compressor's static curve, knee, time constants, makeup and mix, and the limiter curve.
#include "engine/output/Compressor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

TEST(Compressor, StaticCurve)
{
  struct Row
  {
    float envelopeDb, threshold, ratio, gr;
  };
  const float s20 = 1.0f - 1.0f / 20.0f;  // ratio 1 is 20:1
  const float s4 = 1.0f - 1.0f / 4.0f;  // 19 r + 1 = 4
  const float r4 = 3.0f / 19.0f;
  // A threshold t means -60 + 60 t dB and a ratio r means 19 r + 1, so 0.5 is -30 dB and 3 / 19 is
  // 4:1. Inside the knee the reduction is slope * (overshoot + 3)^2 / 12: at the threshold 0.75 *
  // 9 / 12 = 0.5625 dB. At 3 dB over, 36 / 12 = 3 meets the straight line, so the last row gives
  // 0.75 * 3 = 2.25 dB by either formula.
  const Row rows[] = {
    {-40.0f, 0.5f, 1.0f, 0.0f},  // threshold -30 dB: below the knee is untouched
    {-33.0f, 0.5f, 1.0f, 0.0f},  // the knee starts 3 dB below the threshold
    {-20.0f, 0.5f, 1.0f, s20 * 10.0f},  // above the knee: slope times overshoot
    {-30.0f, 0.5f, r4, s4 * 9.0f / 12.0f},  // inside the 6 dB knee
    {0.0f, 1.0f, 0.0f, 0.0f},  // ratio 1:1 never reduces
    {-12.0f, 0.75f, r4, s4 * 3.0f},  // exactly 3 dB over
  };
  for (const Row& row : rows)
    EXPECT_NEAR(Compressor::StaticGainReductionDb(row.envelopeDb, row.threshold, row.ratio), row.gr, 1e-4f)
      << row.envelopeDb << " dB, threshold " << row.threshold << ", ratio " << row.ratio;
}

TEST(Compressor, KneeIsContinuous)
{
  for (float ratio : {0.1f, 0.5f, 1.0f})
    for (float edge : {-3.0f, 3.0f})
    {
      const float thresholdDb = -24.0f;
      // This inverts the threshold mapping: -24 dB becomes 36 / 60 = 0.6.
      const float threshold = (thresholdDb + 60.0f) / 60.0f;
      const float below = Compressor::StaticGainReductionDb(thresholdDb + edge - 1e-3f, threshold, ratio);
      const float above = Compressor::StaticGainReductionDb(thresholdDb + edge + 1e-3f, threshold, ratio);
      // The two inputs are 0.002 dB apart and the curve rises by less than 1 dB per dB, so a
      // larger difference than the tolerance means a jump at the edge of the knee.
      EXPECT_NEAR(below, above, 2e-3f) << "ratio " << ratio << " edge " << edge;
    }
}

TEST(Compressor, MakeupAtUnityRatio)
{
  for (float makeup : {0.0f, 0.1f, 0.25f})
  {
    Compressor c;
    c.Prepare(48000.0f);
    c.SetThreshold(1.0f);
    // Ratio 0 is 1:1, so the reduction is exactly zero and makeup is the one gain left. It spans
    // 40 dB per unit: 0.25 is 10 dB, a factor of 10^0.5 = 3.162.
    c.SetRatio(0.0f);
    c.SetMakeup(makeup);
    c.SetLimiter(false);
    std::vector<float> l(256, 0.1f), r(256, -0.05f);
    c.Process(l.data(), r.data(), 256);
    EXPECT_EQ(c.GainReductionDb(), 0.0f);
    EXPECT_NEAR(l[255], 0.1f * std::pow(10.0f, 2.0f * makeup), 1e-5f);
    EXPECT_NEAR(r[255], -0.05f * std::pow(10.0f, 2.0f * makeup), 1e-5f);
  }
}

TEST(Compressor, StereoLinkedDetectorMixAndSwitch)
{
  Compressor c;
  c.Prepare(48000.0f);
  c.SetThreshold(0.5f);  // -30 dB
  c.SetRatio(1.0f);
  c.SetAttack(0.0f);
  c.SetLimiter(false);
  std::vector<float> l(4800, 0.0f), r(4800, 0.5f);  // only the right channel is loud
  c.Process(l.data(), r.data(), 4800);
  const float gr = c.GainReductionDb();
  // The detector must follow the louder channel. 0.5 is -6.02 dB, 23.98 dB over the threshold, and
  // the 20:1 slope of 0.95 makes that 22.78 dB. With an attack of 0.1 ms, or 4.8 samples, the
  // envelope has long settled after 4800 samples.
  EXPECT_NEAR(gr, 0.95f * (20.0f * std::log10(0.5f) + 30.0f), 0.05f);
  EXPECT_NEAR(c.EnvelopeDb(), 20.0f * std::log10(0.5f), 0.01f);

  c.SetMix(0.5f);
  std::vector<float> a(1, 0.5f), b(1, 0.5f);
  // A block of one sample makes the reduction read afterwards the one applied to that sample. Half
  // of the output is the compressed signal and half the dry one, which adds 0.25.
  c.Process(a.data(), b.data(), 1);
  const float g = std::pow(10.0f, -0.05f * c.GainReductionDb());
  EXPECT_NEAR(a[0], 0.5f * g * 0.5f + 0.25f, 1e-5f);

  const float lastGr = c.GainReductionDb();
  c.SetEnabled(false);
  // The level is far above the threshold, so a compressor that still ran would change both the
  // samples and the reduction.
  std::vector<float> x(16, 3.0f), y(16, 3.0f);
  c.Process(x.data(), y.data(), 16);
  EXPECT_EQ(x[15], 3.0f);
  EXPECT_EQ(c.GainReductionDb(), lastGr) << "kept while off";
}

TEST(Compressor, TimeConstants)
{
  struct Row
  {
    float attack, release, attackMs, releaseMs;
  };
  // Both controls are exponential: attack is 0.1 ms * 1000^a and release 10 ms * 100^r, so 0.5
  // gives 3.162 ms and 100 ms. The last row checks that -3 is held to 0 and 7 to 1.
  const Row rows[] = {{0.0f, 0.0f, 0.1f, 10.0f},
                      {1.0f, 1.0f, 100.0f, 1000.0f},
                      {0.5f, 0.5f, 3.1622777f, 100.0f},
                      {-3.0f, 7.0f, 0.1f, 1000.0f}};
  for (const Row& row : rows)
  {
    Compressor c;
    c.Prepare(48000.0f);
    c.SetAttack(row.attack);
    c.SetRelease(row.release);
    float l = 0.0f, r = 0.0f;
    c.Process(&l, &r, 1);  // the coefficients follow at the next block
    // The coefficient is exp(-1 / samples): 0.1 ms is 4.8 samples at 48 kHz, which gives about
    // 0.812.
    EXPECT_NEAR(c.AttackCoefficient(), std::exp(-1.0f / (row.attackMs * 0.001f * 48000.0f)), 1e-6f);
    EXPECT_NEAR(c.ReleaseCoefficient(), std::exp(-1.0f / (row.releaseMs * 0.001f * 48000.0f)), 1e-6f);
  }
}

TEST(Compressor, NonFiniteInputDoesNotStickTheDetector)
{
  Compressor c;
  c.Prepare(48000.0f);
  c.SetThreshold(0.5f);
  float l = std::numeric_limits<float>::infinity(), r = std::numeric_limits<float>::quiet_NaN();
  c.Process(&l, &r, 1);
  EXPECT_TRUE(std::isfinite(c.EnvelopeDb()));
  // A recursive envelope that took in NaN or infinity would hold it through any length of silence.
  // After one second of zeros the level must have fallen below -60 dB, a comparison that NaN would
  // fail as well.
  std::vector<float> a(48000, 0.0f), b(48000, 0.0f);
  c.Process(a.data(), b.data(), 48000);
  EXPECT_LT(c.EnvelopeDb(), -60.0f);
}

TEST(SoftClip, Curve)
{
  const struct
  {
    // Up to 0.9 the curve is the identity, and above it is 0.9 + 0.1 * tanh((x - 0.9) / 0.1), so
    // 0.95 gives about 0.9462. Negative input mirrors this.
    float x, y;
  } rows[] = {{0.0f, 0.0f},
              {0.5f, 0.5f},
              {0.9f, 0.9f},
              {-0.9f, -0.9f},
              {2.0f, 1.0f},
              {-2.0f, -1.0f},
              {0.95f, 0.9f + 0.1f * std::tanh(0.5f)},
              {1e30f, 1.0f}};
  for (const auto& row : rows)
    EXPECT_NEAR(SoftClip(row.x), row.y, 1e-6f) << row.x;
  EXPECT_EQ(SoftClip(2.0f), 1.0f);
  float previous = 0.0f;
  // The sweep crosses the joint at 0.9 and runs on into the flat part, where equal neighbours are
  // allowed but neither a dip nor a value above 1 is.
  for (float x = 0.0f; x < 4.0f; x += 0.001f)
  {
    const float y = SoftClip(x);
    ASSERT_GE(y, previous);
    ASSERT_LE(y, 1.0f);
    previous = y;
  }
}

TEST(Compressor, ConcurrentSettersWhileProcessing)
{
  Compressor c;
  c.Prepare(48000.0f);
  std::atomic<bool> done{false};
  std::thread writer(
    [&]
    {
      for (int i = 0; i < 5000; ++i)
      {
        const float v = float(i % 100) / 100.0f;
        c.SetThreshold(v);
        c.SetRatio(v);
        c.SetAttack(v);
        c.SetRelease(1.0f - v);
        c.SetMakeup(v * 0.2f);
        c.SetMix(v);
        // The limiter flips on each pass and the main switch every four passes, so they change
        // against each other while the levels sweep.
        c.SetLimiter((i & 1) != 0);
        c.SetEnabled((i & 4) != 0);
      }
      done = true;
    });
  std::vector<float> l(256), r(256);
  while (!done)
  {
    // Process works in place, so the input is written afresh for each block. Otherwise the gain of
    // earlier blocks would build up in the buffers.
    for (size_t i = 0; i < l.size(); ++i)
      l[i] = r[i] = 0.5f * std::sin(float(i) * 0.1f);
    c.Process(l.data(), r.data(), 256);
    ASSERT_TRUE(std::isfinite(l[255]));
    ASSERT_TRUE(std::isfinite(c.GainReductionDb()));
  }
  writer.join();
}
