// Clamps for values that may arrive as NaN or infinity from a host, a modulation or a corrupt state; each name says
// what becomes of a NaN.
#pragma once

#include <cmath>
#include <type_traits>

// NaN gives lo; infinities clamp to the nearer end. The result is always inside [lo, hi], safe to convert or index.
template <typename T> T ClampNanToLow(T x, std::type_identity_t<T> lo, std::type_identity_t<T> hi)
{
  if (!(x >= lo))
    return lo;
  return x > hi ? hi : x;
}

// NaN gives hi; infinities clamp to the nearer end.
template <typename T> T ClampNanToHigh(T x, std::type_identity_t<T> lo, std::type_identity_t<T> hi)
{
  if (!(x <= hi))
    return hi;
  return x < lo ? lo : x;
}

// NaN gives the fallback (which the caller chooses, in range or not); infinities clamp to the nearer end.
template <typename T>
T ClampNanToFallback(T x, std::type_identity_t<T> lo, std::type_identity_t<T> hi, std::type_identity_t<T> fallback)
{
  if (std::isnan(x))
    return fallback;
  return x < lo ? lo : (x > hi ? hi : x);
}

// NaN and infinities give the fallback.
template <typename T> T ClampNonFiniteToFallback(T x, std::type_identity_t<T> lo, std::type_identity_t<T> hi,
                                                 std::type_identity_t<T> fallback)
{
  if (!std::isfinite(x))
    return fallback;
  return x < lo ? lo : (x > hi ? hi : x);
}

// NaN passes through unchanged, for inner maths whose inputs are already finite and that must not hide a fault.
template <typename T> T ClampNanPassing(T x, std::type_identity_t<T> lo, std::type_identity_t<T> hi)
{
  return x < lo ? lo : (x > hi ? hi : x);
}
