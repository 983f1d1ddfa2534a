// Guard that turns any sample rate handed to a DSP object into one its maths can run at.
#pragma once

#include <cmath>

inline constexpr float kFallbackSampleRate = 48000.0f;
inline constexpr float kMinSampleRate = 1000.0f;
inline constexpr float kMaxSampleRate = 1000000.0f;

// A rate of 0 or a non-finite rate would turn phase increments and filter coefficients into inf or NaN (and a phase
// wrap loop into a hang), so such a rate falls back to the usual default; finite rates are kept within a range
// where every coefficient formula stays finite.
inline float SafeSampleRate(float sampleRate)
{
  if (!std::isfinite(sampleRate) || sampleRate <= 0.0f)
    return kFallbackSampleRate;
  if (sampleRate < kMinSampleRate)
    return kMinSampleRate;
  if (sampleRate > kMaxSampleRate)
    return kMaxSampleRate;
  return sampleRate;
}
