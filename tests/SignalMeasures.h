// Level measures of a test signal: the largest magnitude and the root mean square.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

inline float Peak(const float* samples, size_t n)
{
  float peak = 0.0f;
  for (size_t i = 0; i < n; ++i)
    peak = std::max(peak, std::fabs(samples[i]));
  return peak;
}

// Over samples [from, to).
inline float Peak(const std::vector<float>& v, size_t from, size_t to) { return Peak(v.data() + from, to - from); }

// Over samples [from, end), summed in double.
inline double Rms(const std::vector<float>& v, size_t from)
{
  double sum = 0.0;
  for (size_t i = from; i < v.size(); ++i)
    sum += static_cast<double>(v[i]) * static_cast<double>(v[i]);
  return std::sqrt(sum / static_cast<double>(v.size() - from));
}
