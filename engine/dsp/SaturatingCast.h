// Float-to-integer conversions that are defined for every input, so a NaN or a runaway value never hits undefined
// behaviour on the audio thread.
#pragma once

#include <cmath>
#include <cstdint>

// Truncates toward zero. NaN gives `whenNaN`; values beyond the int32 range (infinities included) saturate at
// its ends.
inline int32_t TruncToInt32(double x, int32_t whenNaN)
{
  if (std::isnan(x))
    return whenNaN;
  if (x >= 2147483647.0)
    return INT32_MAX;
  if (x <= -2147483648.0)
    return INT32_MIN;
  return static_cast<int32_t>(x);
}

// Rounds halves away from zero, with the same rule for NaN and out-of-range values as TruncToInt32.
inline int32_t RoundToInt32(double x, int32_t whenNaN) { return TruncToInt32(std::round(x), whenNaN); }

// NaN becomes 0; values beyond the int32 range saturate at its ends; everything else truncates toward zero.
inline int32_t SaturatingToInt32(double x) { return TruncToInt32(x, 0); }
