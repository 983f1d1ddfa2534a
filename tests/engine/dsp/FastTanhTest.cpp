// The shared saturation curve, and the double tanh of the delay, one value at a time and over runs.
#include "engine/dsp/FastTanh.h"
#include "engine/dsp/TanhSpan.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

TEST(FastTanh, FollowsTanhNearZeroAndIsOdd)
{
  for (float x : {0.0f, 0.1f, 0.5f, 1.0f})
  {
    EXPECT_NEAR(FastTanh(x), std::tanh(x), 0.03f) << x;
    EXPECT_FLOAT_EQ(FastTanh(-x), -FastTanh(x));
  }
  EXPECT_FLOAT_EQ(FastTanh(3.0f), 3.0f * 36.0f / 108.0f);
}

// The delay's tanh replaces std::tanh in double-precision paths whose tests compare at 1e-12, so it must agree to
// double rounding: within two units in the last place of 1 (4.5e-16) absolute and 5e-15 relative everywhere, the
// switch between the series and the exp form included.
TEST(ExpTanh, AgreesWithTanhToDoubleRounding)
{
  double worstAbsolute = 0.0, worstRelative = 0.0;
  for (double x = -25.0; x <= 25.0; x += 0.0009765625 * 0.37)
  {
    const double want = std::tanh(x);
    const double got = ExpTanh(x);
    worstAbsolute = std::max(worstAbsolute, std::abs(got - want));
    if (want != 0.0)
      worstRelative = std::max(worstRelative, std::abs(got - want) / std::abs(want));
  }
  for (double x : {1e-300, 1e-20, 1e-8, 0.0399999, 0.04, 0.0400001})
  {
    EXPECT_NEAR(ExpTanh(x) / std::tanh(x), 1.0, 5e-15) << x;
    EXPECT_EQ(ExpTanh(-x), -ExpTanh(x)) << x;
  }
  EXPECT_LE(worstAbsolute, 4.5e-16);
  EXPECT_LE(worstRelative, 5e-15);
  EXPECT_EQ(ExpTanh(1000.0), 1.0);
  EXPECT_EQ(ExpTanh(-std::numeric_limits<double>::infinity()), -1.0);
  EXPECT_TRUE(std::isnan(ExpTanh(std::numeric_limits<double>::quiet_NaN())));
}

// A run gives each value what the one-value form gives, bit for bit, whatever its neighbours in a group of four: runs
// of every length up to a few groups, with values below and above the rational form's range, at and past the point
// where tanh is 1, infinities and NaN, each at two gains.
TEST(TanhSpan, GivesEachValueWhatExpTanhGives)
{
  const double inf = std::numeric_limits<double>::infinity();
  const double values[] = {0.0,   -0.0,  0.3,  -0.6249, 0.625,  -0.625, 0.7,  2.5,   -19.99, 20.0,
                           -20.0, 1e300, -inf, inf,     1e-310, 0.05,   -3.0, 0.624, 7.9,    -0.01};
  const int count = static_cast<int>(std::size(values));
  for (const double gain : {1.0, 8.5})
  {
    for (int length = 0; length <= count; ++length)
    {
      for (int start = 0; start + length <= count; start += 3)
      {
        std::vector<double> run(values + start, values + start + length);
        TanhSpan(run.data(), length, gain);
        for (int i = 0; i < length; ++i)
          EXPECT_EQ(std::bit_cast<uint64_t>(run[size_t(i)]), std::bit_cast<uint64_t>(ExpTanh(gain * values[start + i])))
            << "value " << values[start + i] << " gain " << gain;
      }
    }
  }
  double nan[5] = {std::numeric_limits<double>::quiet_NaN(), 0.1, 30.0, 0.7, std::numeric_limits<double>::quiet_NaN()};
  TanhSpan(nan, 5, 1.0);
  EXPECT_TRUE(std::isnan(nan[0]) && std::isnan(nan[4]));
  EXPECT_EQ(nan[2], 1.0);
}
