// The shared saturation curve.
#include "engine/dsp/FastTanh.h"

#include <cmath>
#include <gtest/gtest.h>

TEST(FastTanh, FollowsTanhNearZeroAndIsOdd)
{
  for (float x : {0.0f, 0.1f, 0.5f, 1.0f})
  {
    EXPECT_NEAR(FastTanh(x), std::tanh(x), 0.03f) << x;
    EXPECT_FLOAT_EQ(FastTanh(-x), -FastTanh(x));
  }
  EXPECT_FLOAT_EQ(FastTanh(3.0f), 3.0f * 36.0f / 108.0f);
}
