// The normalising helpers of the audio block, the MIDI input and the idle tick.
#include "core/ValueHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(ValueHelpers, RangesAndTheirLogarithmicPositions)
{
  EXPECT_FLOAT_EQ(NormalizeToRange(5.f, 2.f, 2.f), 0.5f);
  EXPECT_FLOAT_EQ(NormalizeToRange(3.f, 2.f, 4.f), 0.5f);
  EXPECT_FLOAT_EQ(NormalizeToRange(9.f, 2.f, 4.f), 1.f);
  EXPECT_FLOAT_EQ(NormalizeToRange(-9.f, 2.f, 4.f), 0.f);
  // Density 1..512: the middle of the log scale is 22.6, at 0.0423 of the linear range.
  EXPECT_NEAR(PowerCurveSkew(0.5, 1.f, 512.f), (std::sqrt(512.) - 1.) / 511., 1e-6);
  for (double x : {0., 0.1, 0.37, 0.5, 0.9, 1.})
  {
    EXPECT_NEAR(PowerCurveSkew(NormalizeLogRange(x, 0.001f, 1.5f), 0.001f, 1.5f), x, 1e-5) << x;
    EXPECT_NEAR(NormalizeLogRange(PowerCurveSkew(x, 1.f, 512.f), 1.f, 512.f), x, 1e-5) << x;
  }
}
