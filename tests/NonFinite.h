// The values the fault tests feed in where a finite number belongs.
#pragma once

#include <limits>

inline constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
inline constexpr float kInf = std::numeric_limits<float>::infinity();
// For the double-precision interfaces (parameter values).
inline constexpr double kNaNDouble = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInfDouble = std::numeric_limits<double>::infinity();
