// Clamps for values that may arrive as NaN or infinity from a host, a modulation or a corrupt state.
#pragma once

#include <cmath>

// x within [lo, hi]; a value that is not finite gives the fallback instead (which the caller keeps in range).
inline float FiniteClamp(float x, float lo, float hi, float fallback)
{
  if (!std::isfinite(x))
    return fallback;
  return x < lo ? lo : (x > hi ? hi : x);
}
