// The shared saturation curve, and the double tanh of the delay.
#include "engine/dsp/FastTanh.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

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
