// Rational tanh approximation shared by the filters, the delay and the reverbs.
#pragma once

// Accurate near zero and cheap; it is not bounded for large inputs, so callers that need a ceiling clamp first.
inline float FastTanh(float x)
{
  const float x2 = x * x;
  return x * (27.0f + x2) / (27.0f + 9.0f * x2);
}
