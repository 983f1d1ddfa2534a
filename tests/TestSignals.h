// Test signals: a sine of a given frequency, level and sample rate.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

// n samples from phase 0, computed in double.
inline std::vector<float> Sine(float hz, size_t n, float rate = 48000.0f, float amplitude = 0.5f)
{
  std::vector<float> s(n);
  for (size_t i = 0; i < n; ++i)
    s[i] = amplitude * float(std::sin(2.0 * M_PI * double(hz) * double(i) / double(rate)));
  return s;
}
