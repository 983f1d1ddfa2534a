// Rational tanh approximation shared by the filters and the reverbs, and a double tanh for the delay.
#pragma once

#include <cmath>
#include <cstdint>

// Accurate near zero and cheap; it is not bounded for large inputs, so callers that need a ceiling clamp first.
inline float FastTanh(float x)
{
  const float x2 = x * x;
  return x * (27.0f + x2) / (27.0f + 9.0f * x2);
}

// Two doubles processed together (GCC and Clang vector extensions: SSE2 on x86-64, NEON on arm64).
using DoublePair = double __attribute__((vector_size(16)));
using DoublePairBits = uint64_t __attribute__((vector_size(16)));
// Four doubles processed together, for runs of values: one AVX2 register in a wide clone, two SSE registers
// otherwise.
using DoubleQuad = double __attribute__((vector_size(32)));
using DoubleQuadBits = uint64_t __attribute__((vector_size(32)));

// tanh below 0.625 as x + x^3 P(x^2) / Q(x^2) (the classic Cephes rational form): within an ulp of the true tanh
// there, and far cheaper than any form built on exp. V is a vector of doubles with any number of lanes; each lane
// goes through the same operations. The lane forms take and give their vectors by reference, so that wider vectors
// pass no function boundary where the processor's registers would not hold them.
template <typename V> [[gnu::always_inline]] inline void SmallTanhLanes(const V& x, V& y)
{
  const V z = x * x;
  const V p = (-9.64399179425052238628e-1 * z + -9.92877231001918586564e1) * z + -1.61468768441708447952e3;
  const V q = ((z + 1.12811678491632931402e2) * z + 2.23548839060100448583e3) * z + 4.84406305325125486048e3;
  y = x + x * (z * p / q);
}

inline DoublePair SmallTanhPair(DoublePair x)
{
  DoublePair y;
  SmallTanhLanes(x, y);
  return y;
}

inline constexpr double kTwoToThirtySeconds[32] = {
  0x1.0000000000000p+0, 0x1.059b0d3158574p+0, 0x1.0b5586cf9890fp+0, 0x1.11301d0125b51p+0, 0x1.172b83c7d517bp+0,
  0x1.1d4873168b9aap+0, 0x1.2387a6e756238p+0, 0x1.29e9df51fdee1p+0, 0x1.306fe0a31b715p+0, 0x1.371a7373aa9cbp+0,
  0x1.3dea64c123422p+0, 0x1.44e086061892dp+0, 0x1.4bfdad5362a27p+0, 0x1.5342b569d4f82p+0, 0x1.5ab07dd485429p+0,
  0x1.6247eb03a5585p+0, 0x1.6a09e667f3bcdp+0, 0x1.71f75e8ec5f74p+0, 0x1.7a11473eb0187p+0, 0x1.82589994cce13p+0,
  0x1.8ace5422aa0dbp+0, 0x1.93737b0cdc5e5p+0, 0x1.9c49182a3f090p+0, 0x1.a5503b23e255dp+0, 0x1.ae89f995ad3adp+0,
  0x1.b7f76f2fb5e47p+0, 0x1.c199bdd85529cp+0, 0x1.cb720dcef9069p+0, 0x1.d5818dcfba487p+0, 0x1.dfc97337b9b5fp+0,
  0x1.ea4afa2a490dap+0, 0x1.f50765b6e4540p+0};

// tanh as 1 - 2 / (e + 1) with e = exp(2 |x|) (|x| taken no further than 20, where tanh is 1 to double precision),
// given the sign of x: exact enough from 0.625 on. The exp comes from a table of 2^(j/32) and a degree-6
// polynomial on |r| <= ln2/64 in a short dependency chain, so all N lanes of V (with Bits its integer form) share
// every instruction but the table reads, and no libm call stands in the audio path. NaN stays NaN.
template <typename V, typename Bits, int N> [[gnu::always_inline]] inline void FarTanhLanes(const V& x, V& result)
{
  constexpr uint64_t kSign = 0x8000000000000000u;
  constexpr double kStepsPerUnit = 0x1.71547652b82fep+5;  // 32 / ln2
  // ln2 / 32 split so that k x kStepHi is exact for every k up to 2^11 (2 x 20 needs 1847).
  constexpr double kStepHi = 0x1.62e42fefa3800p-6;
  constexpr double kStepLo = 0x1.ef35793c76730p-50;
  constexpr double kShifter = 0x1.8p52;

  const Bits xBits = (Bits)x;
  const V a = (V)(xBits & ~kSign);
  // The bound keeps exp finite, and a NaN passes the comparison unchanged.
  const Bits big = (Bits)(a > 20.0);
  const V y = 2.0 * (V)((big & (Bits)(V{} + 20.0)) | (~big & (Bits)a));
  const V shifted = y * kStepsPerUnit + kShifter;
  const Bits k = (Bits)shifted - (Bits)(V{} + kShifter);
  const V kf = shifted - kShifter;
  const V r = (y - kf * kStepHi) - kf * kStepLo;
  // exp(r) - 1 to degree 6, grouped so the longest chain is four operations after r * r.
  const V r2 = r * r;
  const V q = (r + r2 * 0.5) + (r2 * r) * ((1.0 / 6.0 + r * (1.0 / 24.0)) + r2 * (1.0 / 120.0 + r * (1.0 / 720.0)));
  V table;
  for (int i = 0; i < N; ++i)
    table[i] = kTwoToThirtySeconds[k[i] & 31];
  const V scale = (V)(((k >> 5) + 1023) << 52);
  const V e = (table + table * q) * scale;
  result = (V)((Bits)(1.0 - 2.0 / (e + 1.0)) | (xBits & kSign));
}

// ExpTanhPair's value in every lane of V, without a branch: the rational form below 0.625 and FarTanhLanes from
// there on, lane by lane.
template <typename V, typename Bits, int N> [[gnu::always_inline]] inline void ExpTanhLanes(const V& x, V& y)
{
  const Bits useSmall = (Bits)((V)((Bits)x & ~0x8000000000000000u) < 0.625);
  V small, far;
  SmallTanhLanes(x, small);
  FarTanhLanes<V, Bits, N>(x, far);
  y = (V)((useSmall & (Bits)small) | (~useSmall & (Bits)far));
}

// ExpTanhPair where a lane reaches 0.625.
[[gnu::noinline]] inline DoublePair LargeTanhPair(DoublePair x)
{
  const DoublePair a = (DoublePair)((DoublePairBits)x & ~0x8000000000000000u);
  DoublePair y;
  if (a[0] >= 0.625 && a[1] >= 0.625)
    FarTanhLanes<DoublePair, DoublePairBits, 2>(x, y);
  else
    ExpTanhLanes<DoublePair, DoublePairBits, 2>(x, y);
  return y;
}

// tanh in double precision for two values at once, within 4.5e-16 absolute and 5e-15 relative of std::tanh: the
// rational form below 0.625, where most audio stays, and LargeTanhPair otherwise. NaN stays NaN; large inputs give
// exactly +-1.
[[gnu::always_inline]] inline DoublePair ExpTanhPair(DoublePair x)
{
  const DoublePair a = (DoublePair)((DoublePairBits)x & ~0x8000000000000000u);
  if (a[0] < 0.625 && a[1] < 0.625)
    return SmallTanhPair(x);
  return LargeTanhPair(x);
}

// The scalar form of ExpTanhPair, bit for bit the same.
inline double ExpTanh(double x) { return ExpTanhPair(DoublePair{x, 0.0})[0]; }
