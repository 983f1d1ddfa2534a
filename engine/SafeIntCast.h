// Float-to-integer conversions with a stated result for NaN and out-of-range values instead of undefined behaviour.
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
inline int32_t RoundToInt32(double x, int32_t whenNaN)
{
  return TruncToInt32(std::round(x), whenNaN);
}
