// The rate conversion of loads: its length rule over a table of rates and lengths, and its quality against a
// reference sine (distortion and noise in the passband, aliasing of content above the new Nyquist frequency).
#include "storage/decode/AudioDecode.h"
#include "storage/load/AudioLoadJob.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

using namespace Tessaloom;

namespace
{
// Computed in double from double frequency and rate.
std::vector<float> SineInDouble(double hz, size_t n, double rate)
{
  std::vector<float> s(n);
  for (size_t i = 0; i < n; ++i)
    s[i] = float(0.5 * std::sin(2.0 * M_PI * hz * double(i) / rate));
  return s;
}

// Everything but the sine of the given frequency (fitted in amplitude, phase and offset by least squares), in dB
// against that sine, over the samples away from both ends.
double DistortionAndNoiseDb(const std::vector<float>& y, double hz, double rate)
{
  const size_t from = y.size() / 8, to = y.size() - y.size() / 8;
  double ss = 0, sc = 0, s1 = 0, cc = 0, c1 = 0, n = 0, ys = 0, yc = 0, y1 = 0;
  for (size_t i = from; i < to; ++i)
  {
    const double w = 2.0 * M_PI * hz * double(i) / rate, s = std::sin(w), c = std::cos(w);
    ss += s * s, sc += s * c, s1 += s, cc += c * c, c1 += c, n += 1;
    const double v = y[i];
    ys += v * s, yc += v * c, y1 += v;
  }
  // Solves the 3x3 normal equations by Cramer's rule.
  auto det = [](double a, double b, double c, double d, double e, double f, double g, double h, double k)
  { return a * (e * k - f * h) - b * (d * k - f * g) + c * (d * h - e * g); };
  const double d = det(ss, sc, s1, sc, cc, c1, s1, c1, n);
  const double a = det(ys, sc, s1, yc, cc, c1, y1, c1, n) / d;
  const double b = det(ss, ys, s1, sc, yc, c1, s1, y1, n) / d;
  const double k = det(ss, sc, ys, sc, cc, yc, s1, c1, y1) / d;
  double signal = 0, residual = 0;
  for (size_t i = from; i < to; ++i)
  {
    const double w = 2.0 * M_PI * hz * double(i) / rate;
    const double fit = a * std::sin(w) + b * std::cos(w) + k;
    signal += fit * fit;
    residual += (double(y[i]) - fit) * (double(y[i]) - fit);
  }
  return 10.0 * std::log10(residual / signal);
}

double RmsDb(const std::vector<float>& y)
{
  double sum = 0;
  const size_t from = y.size() / 8, to = y.size() - y.size() / 8;
  for (size_t i = from; i < to; ++i)
    sum += double(y[i]) * double(y[i]);
  return 10.0 * std::log10(sum / double(to - from) + 1e-30);
}
}  // namespace

TEST(ResampleBandLimited, FrameCountsFollowTheLengthRule)
{
  struct Case
  {
    float from, to;
    size_t in, out;
  };
  // The pinned counts: 48000 / (48000 / 44100) comes out just below 44100 and is truncated.
  for (const Case& c :
       {Case{44100, 48000, 44100, 48000}, Case{48000, 44100, 48000, 44099}, Case{96000, 48000, 96000, 48000},
        Case{44100.3f, 44100, 100, 100}, Case{0, 48000, 10, 10}, Case{48000, 0, 10, 10}, Case{48000, 1000, 10, 10},
        Case{22050, 48000, 1, 2}, Case{8000, 48000, 3, 18}, Case{192000, 44100, 7, 1}, Case{44100, 48000, 0, 0}})
  {
    std::vector<float> x(c.in, 0.25f);
    ResampleBandLimited(x, c.from, c.to);
    EXPECT_EQ(x.size(), c.out) << c.from << " -> " << c.to << " of " << c.in;
    EXPECT_EQ(ResampledLength(c.in, c.from, c.to), c.out) << c.from << " -> " << c.to << " of " << c.in;
  }
  // The rule itself, trunc(n / (s / t)) in double precision, across rates and awkward lengths.
  for (float from : {8000.0f, 11025.0f, 22050.0f, 44100.0f, 48000.0f, 88200.0f, 96000.0f, 192000.0f})
    for (float to : {44100.0f, 48000.0f, 96000.0f})
      for (size_t n : {size_t(2), size_t(999), size_t(44099), size_t(44101), size_t(96001)})
      {
        if (std::fabs(from - to) < 0.5f)
          continue;
        std::vector<float> x(n, 0.25f);
        ResampleBandLimited(x, from, to);
        const auto rule = size_t(double(n) / (double(from) / double(to)));
        EXPECT_EQ(x.size(), rule == 0 ? n : rule) << from << " -> " << to << " of " << n;
      }
  std::vector<float> huge(size_t(kMaxDecodedFrames / 700));
  EXPECT_THROW(ResampleBandLimited(huge, 1000.0f, 768000.0f), std::length_error);
}

TEST(ResampleBandLimited, SinesStayCleanAndContentAboveNyquistIsRemoved)
{
  struct Case
  {
    double hz, from, to;
  };
  for (const Case& c :
       {Case{1000, 44100, 48000}, Case{10000, 44100, 48000}, Case{1000, 96000, 48000}, Case{10000, 96000, 48000}})
  {
    auto x = SineInDouble(c.hz, size_t(c.from), c.from);
    ResampleBandLimited(x, float(c.from), float(c.to));
    ASSERT_EQ(x.size(), size_t(c.to));
    EXPECT_LT(DistortionAndNoiseDb(x, c.hz, c.to), -80.0) << c.hz << " Hz, " << c.from << " -> " << c.to;
    EXPECT_NEAR(RmsDb(x), 10.0 * std::log10(0.125), 0.05) << "the level of the passband is kept";
  }
  // A 30 kHz tone cannot exist at 48 kHz: it must vanish, not fold to 18 kHz.
  auto high = SineInDouble(30000, 96000, 96000);
  const double before = RmsDb(high);
  ResampleBandLimited(high, 96000.0f, 48000.0f);
  EXPECT_LT(RmsDb(high) - before, -80.0);
}
