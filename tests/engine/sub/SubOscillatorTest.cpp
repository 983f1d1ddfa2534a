// The sub oscillator's four waves, octave shift, level gate and behaviour at unusable sample rates.
#include "engine/sub/SubOscillator.h"

#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <thread>
#include <vector>

namespace
{
double ReferenceBlep(double t, double dt)
{
  if (t < dt)
  {
    const double x = t / dt;
    return 2.0 * x - x * x - 1.0;
  }
  if (t > 1.0 - dt)
  {
    const double x = (t - 1.0) / dt;
    return x * x + 2.0 * x + 1.0;
  }
  return 0.0;
}

double ReferenceWave(int wave, double p, double dt)
{
  switch (wave)
  {
    case SubOscillator::kSine: return std::sin(2.0 * std::numbers::pi * p);
    case SubOscillator::kTriangle: return p < 0.5 ? 4.0 * p - 1.0 : 3.0 - 4.0 * p;
    case SubOscillator::kSaw: return 2.0 * p - 1.0 - ReferenceBlep(p, dt);
    case SubOscillator::kSquare:
      return (p < 0.5 ? 1.0 : -1.0) + ReferenceBlep(p, dt) - ReferenceBlep(std::fmod(p + 0.5, 1.0), dt);
    default: return 0.0;
  }
}

int RisingZeroCrossings(const std::vector<float>& v)
{
  int count = 0;
  for (size_t i = 1; i < v.size(); ++i)
    count += v[i - 1] < 0.0f && v[i] >= 0.0f;
  return count;
}
}  // namespace

class SubOscillatorWave : public ::testing::TestWithParam<int>
{
};

// 750 Hz one octave down at 48 kHz is a phase step of exactly 1/128, so the reference phase is exact: every
// sample matches the wave's formula, the wave repeats every 128 samples and stays within the level.
TEST_P(SubOscillatorWave, MatchesReferenceMaths)
{
  const int wave = GetParam();
  SubOscillator osc;
  osc.Prepare(48000.0f);
  osc.SetFrequency(750.0f);
  osc.SetOctave(-1);
  osc.SetWave(wave);
  osc.SetLevel(0.8f);
  const double dt = 1.0 / 128.0;
  std::vector<float> out(1024);
  osc.Render(out.data(), static_cast<int>(out.size()));
  for (size_t n = 0; n < out.size(); ++n)
  {
    const double p = static_cast<double>(n % 128) * dt;
    ASSERT_NEAR(out[n], 0.8 * ReferenceWave(wave, p, dt), 2e-6) << n;
    ASSERT_LE(std::fabs(out[n]), 0.8f * 1.000001f) << n;
    if (n >= 128)
    {
      ASSERT_EQ(out[n], out[n - 128]) << n;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(FourWaves, SubOscillatorWave, ::testing::Values(0, 1, 2, 3));

TEST(SubOscillator, OctaveShiftsTheFrequency)
{
  const std::pair<int, int> rows[] = {{-1, 220}, {-2, 110}, {0, 440}, {1, 440}, {-3, 440}};
  for (auto [octave, hz] : rows)
  {
    SubOscillator osc;
    osc.Prepare(48000.0f);
    osc.SetFrequency(440.0f);
    osc.SetOctave(octave);
    osc.SetLevel(1.0f);
    std::vector<float> second(48000);
    osc.Render(second.data(), 48000);
    EXPECT_NEAR(RisingZeroCrossings(second), hz, 1) << octave;
  }
}

TEST(SubOscillator, LevelZeroFreezesThePhaseAndOtherWavesAreSilent)
{
  SubOscillator osc;
  osc.Prepare(44100.0f);
  osc.SetOctave(0);
  osc.SetLevel(1.0f);
  for (int i = 0; i < 10; ++i)
    osc.Next();
  const float phase = osc.Phase();
  osc.SetLevel(0.0f);
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(osc.Next(), 0.0f);
  EXPECT_EQ(osc.Phase(), phase);

  osc.SetLevel(1.0f);
  for (int wave : {-1, 4, 99})
  {
    osc.SetWave(wave);
    EXPECT_EQ(osc.Next(), 0.0f) << wave;
  }
  EXPECT_NE(osc.Phase(), phase);
}

TEST(SubOscillator, NextMatchesRender)
{
  SubOscillator a, b;
  for (SubOscillator* osc : {&a, &b})
  {
    osc->Prepare(44100.0f);
    osc->SetFrequency(123.4f);
    osc->SetWave(SubOscillator::kSquare);
    osc->SetLevel(0.5f);
  }
  std::vector<float> block(1000);
  b.Render(block.data(), 1000);
  for (float sample : block)
    ASSERT_EQ(a.Next(), sample);
}

TEST(SubOscillator, FrequencyIsHeldToItsRange)
{
  SubOscillator osc;
  osc.SetFrequency(1e6f);
  EXPECT_EQ(osc.Frequency(), 20000.0f);
  osc.SetFrequency(0.0f);
  EXPECT_EQ(osc.Frequency(), 1.0f);
  osc.SetFrequency(NAN);
  EXPECT_EQ(osc.Frequency(), 1.0f);
  osc.SetLevel(7.0f);
  EXPECT_EQ(osc.Level(), 1.0f);
}

// At an increment of 1 or more every phase lies in the corrected band; no increment means no correction.
TEST(PolyBlep, CorrectionBands)
{
  for (float t : {0.0f, 0.3f, 0.7f, 0.999f})
  {
    const float x = t / 1.5f;
    EXPECT_FLOAT_EQ(PolyBlep(t, 1.5f), 2.0f * x - x * x - 1.0f) << t;
    EXPECT_EQ(PolyBlep(t, 0.0f), 0.0f);
    EXPECT_EQ(PolyBlep(t, -0.1f), 0.0f);
  }
  EXPECT_EQ(PolyBlep(0.5f, 0.1f), 0.0f);
  EXPECT_NEAR(PolyBlep(0.05f, 0.1f), -0.25f, 1e-6f);
  EXPECT_NEAR(PolyBlep(0.95f, 0.1f), 0.25f, 1e-6f);
}

// Prepared at a rate of 0, a negative or a non-finite rate, the oscillator neither hangs nor produces anything
// but finite samples within its level, at any frequency and wave.
TEST(SubOscillator, UnusableRatesNeitherHangNorBlowUp)
{
  for (float rate : {0.0f, -48000.0f, NAN, INFINITY, -INFINITY, 1e-30f})
    for (int wave = 0; wave < 4; ++wave)
      for (float hz : {1.0f, 440.0f, 20000.0f})
      {
        SubOscillator osc;
        osc.Prepare(rate);
        osc.SetFrequency(hz);
        osc.SetOctave(0);
        osc.SetWave(wave);
        osc.SetLevel(1.0f);
        for (int i = 0; i < 2000; ++i)
        {
          const float s = osc.Next();
          ASSERT_TRUE(std::isfinite(s) && std::fabs(s) <= 1.0001f) << rate << " " << wave << " " << hz;
        }
        EXPECT_GE(osc.Phase(), 0.0f);
        EXPECT_LT(osc.Phase(), 1.0f);
      }
}

// The parameter thread changes every setting while the audio thread renders: no torn values, only samples within
// the level.
TEST(SubOscillator, ConcurrentSettersWhileRendering)
{
  SubOscillator osc;
  osc.Prepare(48000.0f);
  std::atomic<bool> done{false};
  std::thread parameters(
    [&]
    {
      for (int i = 0; !done.load(); ++i)
      {
        osc.SetWave(i % 5);
        osc.SetOctave(-(i % 3));
        osc.SetFrequency(static_cast<float>(20 + (i * 37) % 20000));
        osc.SetLevel(static_cast<float>(i % 11) / 10.0f);
        if (i % 64 == 0)
          std::this_thread::yield();
      }
    });
  std::vector<float> block(64);
  for (int b = 0; b < 4000; ++b)
  {
    osc.Render(block.data(), static_cast<int>(block.size()));
    for (float s : block)
      ASSERT_TRUE(std::isfinite(s) && std::fabs(s) <= 1.0001f) << b;
  }
  done = true;
  parameters.join();
}
