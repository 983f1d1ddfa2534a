// The double tanh of ExpTanhPair over a run of values, four at a time.
#pragma once

#include <cstdint>

// Each of `count` values v becomes tanh(gain * v), bit for bit what ExpTanhPair gives for gain * v; NaN stays NaN.
void TanhSpan(double* values, int32_t count, double gain);
