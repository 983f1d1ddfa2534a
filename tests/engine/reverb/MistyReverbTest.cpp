// The Misty reverb core: block latency, decay against its feedback gain, ramps and reproducible taps, and the
// building blocks (delay stages, damping filters) against reference maths.
#include "engine/reverb/MistyReverb.h"
#include "tests/engine/reverb/ReverbTestSupport.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <gtest/gtest.h>
#include <numbers>
#include <vector>

using namespace reverbtest;

namespace
{
struct LatencyCase
{
  double sizeMs;
  int chunk;
};

class MistyLatency : public testing::TestWithParam<LatencyCase>
{
};

// With the dry gain at 1 and the wet gain at 0 the core is a pure delay, which exposes its block latency exactly.
TEST_P(MistyLatency, DryPathLagsByExactly127Samples)
{
  const LatencyCase c = GetParam();
  MistyReverb misty;
  misty.SetTarget(EMistyParam::kDryGain, 1.0);
  misty.SetTarget(EMistyParam::kWetGain, 0.0);
  misty.SetTarget(EMistyParam::kSizeMs, c.sizeMs);
  misty.Prepare(kRate);

  constexpr int kFrames = 3000;
  Noise noise(7);
  std::vector<float> inL(kFrames), inR(kFrames);
  for (int i = 0; i < kFrames; ++i)
  {
    inL[i] = noise.Next();
    inR[i] = noise.Next();
  }
  std::vector<float> outL = inL, outR = inR;
  for (int i = 0; i < kFrames; i += c.chunk)
    misty.Process(outL.data() + i, outR.data() + i, std::min(c.chunk, kFrames - i));

  for (int i = 0; i < kFrames; ++i)
  {
    const float expectL = i < MistyReverb::kLatency ? 0.0f : inL[i - MistyReverb::kLatency];
    const float expectR = i < MistyReverb::kLatency ? 0.0f : inR[i - MistyReverb::kLatency];
    ASSERT_EQ(outL[i], expectL) << "sample " << i;
    ASSERT_EQ(outR[i], expectR) << "sample " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(SizesAndChunks, MistyLatency,
                         testing::Values(LatencyCase{10.0, 1}, LatencyCase{80.0, 7}, LatencyCase{200.0, 128},
                                         LatencyCase{120.0, 1000}));

// Through the network alone, the middle band loses 20·(size/1000)/decay dB per pass of about `size` ms, so the
// energy falls by about 20/decay dB per second; the shelves only add loss at the edges of the band.
TEST(MistyDecay, FollowsTheFeedbackGain)
{
  FlushDenormals flush;
  for (double size : {0.1, 0.5, 0.9})
  {
    ReverbSection section;
    SectionSettings s;
    s.mode = ReverbSection::kMisty;
    s.size = size;
    s.damping = 0.0;
    Configure(section, s);
    const double reference = 20.0 / (7.9 * size + 0.1);
    const double measured = DecayRateDbPerSecond(ImpulseEnergy(section, int(kRate * 12)));
    EXPECT_GE(measured, reference) << "size " << size;
    EXPECT_LE(measured, 1.35 * reference) << "size " << size;
  }
}

// A new size glides over 20 ms and lands on exactly the taps a fresh core has for that size; unchanged targets
// start no ramp.
TEST(MistyRamp, SizeChangeRampsToTheTapsOfThatSize)
{
  FlushDenormals flush;
  MistyReverb misty;
  misty.Prepare(kRate);
  std::vector<float> l(1024, 0.1f), r(1024, -0.1f);
  misty.Process(l.data(), r.data(), 1024);
  EXPECT_FALSE(misty.RampRunning());

  misty.SetTarget(EMistyParam::kSizeMs, misty.Target(EMistyParam::kSizeMs));
  misty.Process(l.data(), r.data(), 256);
  EXPECT_FALSE(misty.RampRunning()) << "rewriting a target with its value starts no ramp";

  misty.SetTarget(EMistyParam::kSizeMs, 150.0);
  misty.Process(l.data(), r.data(), 128);
  EXPECT_TRUE(misty.RampRunning());
  const int rampSamples = int(0.02 * static_cast<double>(kRate));
  misty.Process(l.data(), r.data(), rampSamples);
  EXPECT_FALSE(misty.RampRunning()) << "the ramp lasts 20 ms";
  for (float v : l)
    ASSERT_TRUE(std::isfinite(v));

  MistyReverb fresh;
  fresh.SetTarget(EMistyParam::kSizeMs, 150.0);
  fresh.Prepare(kRate);
  for (int stage = 0; stage < 6; ++stage)
    for (int ch = 0; ch < MultiTapStage::kChannels; ++ch)
      EXPECT_EQ(misty.Stage(stage).Tap(ch), fresh.Stage(stage).Tap(ch)) << "stage " << stage << " channel " << ch;
}

// The ring lengths the network needs at 48 kHz for its longest size (200 ms) and the 2 ms modulation depth.
TEST(MultiTapStage, RingsHoldTheLongestSize)
{
  const double longest = 9600.0;
  const struct
  {
    double maxDelay;
    double scale;
    size_t ring;
  } cases[] = {{longest, 0.125, 16384},
               {longest, 1.0, 131072},
               {longest, 0.5, 65536},
               {longest, 0.25, 32768},
               {1.6 * longest + 96.0, 1.0, 131072}};
  for (const auto& c : cases)
  {
    MultiTapStage stage;
    stage.Allocate(c.maxDelay, c.scale);
    EXPECT_EQ(stage.RingLength(), c.ring) << c.maxDelay << " x " << c.scale;
  }
}

TEST(MultiTapStage, TapsAreOnePerEighthAndFixedBySeed)
{
  constexpr double kSize = 4800.0;
  for (double scale : {0.125, 0.5, 1.0})
  {
    MultiTapStage a, b, other;
    for (MultiTapStage* s : {&a, &b, &other})
      s->Allocate(9600.0, scale);
    a.GenerateStageTaps(2271695781u, kSize, false);
    b.GenerateStageTaps(2271695781u, kSize, false);
    other.GenerateStageTaps(1500831556u, kSize, false);

    std::vector<int32_t> delays;
    bool differs = false;
    for (int ch = 0; ch < MultiTapStage::kChannels; ++ch)
    {
      EXPECT_EQ(a.Tap(ch), b.Tap(ch));
      differs = differs || a.Tap(ch) != other.Tap(ch);
      delays.push_back(-a.Tap(ch));
    }
    EXPECT_TRUE(differs) << "another seed gives another set";
    std::sort(delays.begin(), delays.end());
    const double span = kSize * scale;
    for (int i = 0; i < MultiTapStage::kChannels; ++i)
    {
      EXPECT_GE(delays[i], std::floor(span * i / 8.0)) << "eighth " << i;
      EXPECT_LE(delays[i], std::floor(span * (i + 1) / 8.0)) << "eighth " << i;
    }

    // Normalised: the same set shifted so the shortest delay is 0; the previous set is kept for the crossfade.
    MultiTapStage n;
    n.Allocate(9600.0, scale);
    n.GenerateStageTaps(2271695781u, kSize, true);
    for (int ch = 0; ch < MultiTapStage::kChannels; ++ch)
      EXPECT_EQ(n.Tap(ch), a.Tap(ch) + delays[0]);
    n.GenerateStageTaps(1500831556u, kSize, true);
    for (int ch = 0; ch < MultiTapStage::kChannels; ++ch)
      EXPECT_EQ(n.PreviousTap(ch), a.Tap(ch) + delays[0]);
  }
}

// Eight-point Lagrange interpolation is exact for polynomials up to degree 7 and reads three samples beyond the
// nominal delay.
TEST(MultiTapStage, LagrangeReadIsExactForPolynomials)
{
  MultiTapStage stage;
  stage.Allocate(2000.0, 1.0);
  constexpr int kWritten = 600;
  auto poly = [](double n)
  {
    const double s = (n - kWritten) / 64.0;
    return 0.3 + 0.5 * s - 0.2 * s * s + 0.05 * s * s * s;
  };
  for (int n = 1; n <= kWritten; ++n)
  {
    float v[MultiTapStage::kChannels];
    for (int ch = 0; ch < MultiTapStage::kChannels; ++ch)
      v[ch] = static_cast<float>(poly(n) * (ch + 1));
    stage.Advance();
    stage.Write(v);
  }
  for (float delay : {0.0f, 0.25f, 17.5f, 100.125f, 399.9f})
    for (int ch : {0, 3, 7})
      EXPECT_NEAR(stage.ReadLagrange8(ch, delay), poly(kWritten - (static_cast<double>(delay) + 3.0)) * (ch + 1), 2e-4)
        << "delay " << delay << " channel " << ch;
}

std::complex<double> Response(const DampingBiquad& f, double normalisedFrequency)
{
  const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * normalisedFrequency);
  return (double(f.b0) + double(f.b1) * z1 + double(f.b2) * z1 * z1) /
         (1.0 + double(f.a1) * z1 + double(f.a2) * z1 * z1);
}

// Gains at DC and Nyquist follow from the filter type: the shelves reach A² on their side and unity on the other.
TEST(DampingFilter, GainsAtTheBandEdgesMatchTheDesign)
{
  const struct
  {
    EDampingFilterType type;
    double frequency;
    double a;
    double dcGain;
    double nyquistGain;
  } cases[] = {
    {EDampingFilterType::kHighPass, 80.0, 1.0, 0.0, 1.0},
    {EDampingFilterType::kLowPass, 12000.0, 1.0, 1.0, 0.0},
    {EDampingFilterType::kLowShelf, 180.0, 0.7, 0.49, 1.0},
    {EDampingFilterType::kLowShelf, 180.0, 0.2, 0.04, 1.0},
    {EDampingFilterType::kHighShelf, 6000.0, 0.7, 1.0, 0.49},
    {EDampingFilterType::kHighShelf, 1000.0, 0.05, 1.0, 0.0025},
  };
  for (const auto& c : cases)
  {
    DampingBiquad f;
    const bool shelf = c.type == EDampingFilterType::kLowShelf || c.type == EDampingFilterType::kHighShelf;
    const double q = shelf ? DampingShelfQ(c.frequency, kRate, 0.41421356237309515) : 1.0;
    DesignDampingFilter(f, c.type, c.frequency, kRate, q, c.a);
    EXPECT_NEAR(std::abs(Response(f, 0.0)), c.dcGain, 1e-4) << int(c.type) << " at " << c.frequency;
    EXPECT_NEAR(std::abs(Response(f, 0.5)), c.nyquistGain, 1e-4) << int(c.type) << " at " << c.frequency;
    const double mid = std::abs(Response(f, c.frequency / static_cast<double>(kRate)));
    EXPECT_TRUE(std::isfinite(mid));
  }
}
}  // namespace
