// The sample rate the engine tests run at.
#pragma once

inline constexpr float kRate = 48000.0f;
// The same rate for the stages that take it in double precision.
inline constexpr double kRateDouble = 48000.0;
