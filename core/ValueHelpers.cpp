// Normalising helpers.
#include "core/ValueHelpers.h"

#include <algorithm>
#include <cmath>

// Maps values to 0..1 and converts positions between the linear and logarithmic scales of one
// range; the two conversions undo each other and need differing, nonzero bounds of one sign.
float NormalizeToRange(float value, float low, float high)
{
  if (std::fabs(high - low) < 0.000001f)
    return 0.5f;
  return std::clamp((value - low) / (high - low), 0.f, 1.f);
}

double NormalizeLogRange(double position, float low, float high)
{
  const float x = static_cast<float>(position);
  // Over 20..20000, 0.5 means 10010, which lands near 0.9.
  return static_cast<double>(std::log(((high - low) * x + low) / low) / std::log(high / low));
}

double PowerCurveSkew(double position, float low, float high)
{
  const float x = static_cast<float>(position);
  return static_cast<double>((std::pow(high / low, x) * low - low) / (high - low));
}
