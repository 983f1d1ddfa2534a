// Rational tanh approximation shared by the filters and the reverbs, and a double tanh for the delay.
#pragma once

#include <cmath>

// Accurate near zero and cheap; it is not bounded for large inputs, so callers that need a ceiling clamp first.
inline float FastTanh(float x)
{
  const float x2 = x * x;
  return x * (27.0f + x2) / (27.0f + 9.0f * x2);
}

// tanh in double precision from one exp instead of libm's expm1-based tanh, at about a third of the cost; within
// 4.5e-16 absolute and 5e-15 relative of std::tanh (near zero the series keeps the relative accuracy that
// 1 - 2 / (e + 1) would lose).
// NaN stays NaN; large inputs give exactly +-1.
inline double ExpTanh(double x)
{
  const double a = std::abs(x);
  if (a < 0.04)
  {
    const double x2 = x * x;
    return x * (1.0 + x2 * (-1.0 / 3.0 + x2 * (2.0 / 15.0 + x2 * (-17.0 / 315.0 + x2 * (62.0 / 2835.0)))));
  }
  return std::copysign(1.0 - 2.0 / (std::exp(2.0 * a) + 1.0), x);
}
