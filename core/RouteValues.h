// How the routing reads a parameter's plain value: clamped to a range, truncated to a choice, or as a switch.
#pragma once

#include <algorithm>
#include <cstdint>

namespace route
{
// A level in decibels times this is its natural logarithm.
inline constexpr double kDecibelToLog = 0.1151292546497;

inline float Clamped(double v, float lo, float hi) { return std::clamp(static_cast<float>(v), lo, hi); }
inline int32_t Truncated(double v) { return static_cast<int32_t>(v); }
inline bool On(double v) { return v > 0.5; }
}  // namespace route
