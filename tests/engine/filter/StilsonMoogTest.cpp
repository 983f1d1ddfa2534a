// The Stilson ladder's gain table and its behaviour at the ends of the cutoff range.
#include "engine/filter/StilsonMoog.h"

#include <cmath>
#include <complex>
#include <gtest/gtest.h>
#include <numbers>
#include <vector>

namespace
{
// Loop gain that just sustains oscillation of the ladder with pole coefficient p: four stages
// (1 + p)(1 + z^-1) / (1 + p·z^-1), a 0.25 input scale and a one-sample feedback delay.
double CriticalGain(double p)
{
  auto phase = [p](double w)
  {
    const std::complex<double> z1 = std::polar(1.0, -w);
    return 4.0 * (std::arg(1.0 + z1) - std::arg(1.0 + p * z1)) - w;
  };
  double lo = 1e-12;
  double hi = std::numbers::pi - 1e-9;
  for (int i = 0; i < 200; ++i)
  {
    const double mid = 0.5 * (lo + hi);
    (phase(mid) > -std::numbers::pi ? lo : hi) = mid;
  }
  const std::complex<double> z1 = std::polar(1.0, -0.5 * (lo + hi));
  return 4.0 / std::pow(std::abs((1.0 + p) * (1.0 + z1) / (1.0 + p * z1)), 4.0);
}
}  // namespace

TEST(StilsonGainTable, HoldsTheReferenceRowsAndFollowsTheLoopGain)
{
  const std::pair<int, float> rows[] = {{0, 0.999969f},  {1, 0.990082f},  {10, 0.907410f}, {20, 0.827148f},
                                        {30, 0.757080f}, {40, 0.695557f}, {50, 0.641235f}, {60, 0.593048f},
                                        {69, 0.554169f}, {70, 0.550079f}, {99, 0.448883f}, {150, 0.327911f},
                                        {198, 0.253750f}};
  for (const auto& [index, value] : rows)
    EXPECT_EQ(kStilsonGainTable[static_cast<size_t>(index)], value) << index;
  for (size_t i = 1; i < kStilsonGainTable.size(); ++i)
  {
    EXPECT_LT(kStilsonGainTable[i], kStilsonGainTable[i - 1]) << i;
    // Every entry sits just above the gain at which the loop would sustain oscillation.
    const double ratio =
      static_cast<double>(kStilsonGainTable[i]) / CriticalGain((static_cast<double>(i) - 99.0) / 99.0);
    EXPECT_GT(ratio, 1.0) << i;
    EXPECT_LT(ratio, 1.0151) << i;
  }
}

// Whatever the cutoff, the gain lookup stays inside the table (run under AddressSanitizer), the resonance gain is
// an interpolation of neighbouring entries, and the output stays finite.
TEST(StilsonMoog, CutoffExtremesStayInsideTheTable)
{
  for (float rate : {1000.0f, 44100.0f, 192000.0f, 768000.0f})
    for (float cutoff : {-100.0f, 0.0f, 1.0f, 20.0f, 96.0f, 200.0f, 0.225f * rate, 0.5f * rate, 2.0f * rate, 1e30f})
    {
      StilsonMoog filter(rate);
      filter.SetCutoff(cutoff);
      filter.SetResonance(1.0f);
      EXPECT_GE(filter.ResonanceGain(), kStilsonGainTable.back()) << rate << " " << cutoff;
      EXPECT_LE(filter.ResonanceGain(), kStilsonGainTable.front()) << rate << " " << cutoff;
      for (int i = 0; i < 4000; ++i)
      {
        float x = i < 2000 ? 0.9f * std::sin(0.05f * static_cast<float>(i)) : 0.0f;
        filter.Process(&x, 1);
        ASSERT_TRUE(std::isfinite(x)) << rate << " " << cutoff;
      }
    }
  StilsonMoog filter(48000.0f);
  filter.SetResonance(0.5f);
  filter.SetCutoff(0.0f);
  EXPECT_FLOAT_EQ(static_cast<float>(filter.ResonanceGain()), 0.5f * kStilsonGainTable.front());
  filter.SetCutoff(NAN);
  EXPECT_FLOAT_EQ(static_cast<float>(filter.ResonanceGain()), 0.5f * kStilsonGainTable.front());
  filter.SetCutoff(24000.0f);
  const double atNyquist = filter.ResonanceGain();
  filter.SetCutoff(1e9f);
  EXPECT_EQ(filter.ResonanceGain(), atNyquist);
}

// The pole coefficient rises with the cutoff and stays inside the unit circle down to the lowest cutoffs, where
// the fitted curve alone would pass -1 and latch the ladder at its clip level.
// The fitted curve holds wherever it gives a pole of -1 or more (down to a normalised cutoff of about 0.0021869,
// 105 Hz at 48 kHz); only below that does the stable line take over. On each side the pole rises with the cutoff
// and stays inside the unit circle.
TEST(StilsonMoog, PoleFollowsTheFitDownToMinusOneAndStaysStableBelow)
{
  constexpr double kFitMeetsMinusOne = 0.0021869;
  StilsonMoog filter(48000.0f);
  double previous = -1.0;
  bool fitted = false;
  for (float cutoff = 1.0f; cutoff <= 0.5f * 48000.0f; cutoff *= 1.05f)
  {
    filter.SetCutoff(cutoff);
    const double fc = static_cast<double>(cutoff) / 48000.0;
    const double fit = -0.69346 * fc * fc * fc - 0.59515 * fc * fc + 3.2937 * fc - 1.0072;
    const double p = filter.PoleCoefficient();
    EXPECT_GT(p, -1.0 - 1e-12) << cutoff;
    EXPECT_LT(p, 1.0) << cutoff;
    if (fit >= -1.0)
    {
      EXPECT_NEAR(p, fit, 1e-12) << cutoff;
      EXPECT_GT(fc, kFitMeetsMinusOne - 1e-6) << cutoff;
      if (fitted)
      {
        EXPECT_GT(p, previous) << cutoff;
      }
      fitted = true;
    }
    else
    {
      EXPECT_LT(fc, kFitMeetsMinusOne + 1e-6) << cutoff;
      EXPECT_GT(p, previous) << cutoff;
      EXPECT_GT(p, -1.0) << cutoff;
    }
    previous = p;
  }
  for (float cutoff : {110.0f, 120.0f, 150.0f, 200.0f, 500.0f, 5000.0f, 21600.0f})
  {
    filter.SetCutoff(cutoff);
    const double fc = static_cast<double>(cutoff) / 48000.0;
    EXPECT_NEAR(filter.PoleCoefficient(), -0.69346 * fc * fc * fc - 0.59515 * fc * fc + 3.2937 * fc - 1.0072, 1e-12)
      << cutoff;
  }
}

// A loud burst through the lowest cutoff must fade back to silence: at once without resonance, and still falling
// after seconds of low ringing with it.
TEST(StilsonMoog, LowestCutoffReturnsToSilence)
{
  for (float resonance : {0.0f, 0.95f})
  {
    StilsonMoog filter(44100.0f);
    filter.SetCutoff(20.0f);
    filter.SetResonance(resonance);
    std::vector<float> out;
    for (int i = 0; i < 44100 * 12; ++i)
    {
      float x = i < 4410 ? 8.0f * std::sin(0.01f * static_cast<float>(i)) : 0.0f;
      filter.Process(&x, 1);
      out.push_back(x);
    }
    auto peak = [&out](size_t end)
    {
      float p = 0.0f;
      for (size_t i = end - 4410; i < end; ++i)
        p = std::max(p, std::fabs(out[i]));
      return p;
    };
    const float middle = peak(out.size() / 2);
    const float tail = peak(out.size());
    if (resonance == 0.0f)
    {
      EXPECT_EQ(tail, 0.0f);
    }
    else
    {
      EXPECT_LT(tail, 0.25f * middle);
      EXPECT_LT(tail, 0.01f);
    }
  }
}
