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

// tanh in double precision for two values at once, within 4.5e-16 absolute and 5e-15 relative of std::tanh (near
// zero a series keeps the relative accuracy that 1 - 2 / (e + 1) would lose). The exp is inlined here: from a
// table of 2^(j/8) and a degree-8 polynomial on |r| <= ln2/16, so both lanes share every instruction and no libm
// call stands in the audio path. NaN stays NaN; large inputs give exactly +-1.
inline DoublePair ExpTanhPair(DoublePair x)
{
  using Bits = uint64_t __attribute__((vector_size(16)));
  constexpr uint64_t kSign = 0x8000000000000000u;
  static constexpr double kTwoToEighths[8] = {0x1.0000000000000p+0, 0x1.172b83c7d517bp+0, 0x1.306fe0a31b715p+0,
    0x1.4bfdad5362a27p+0, 0x1.6a09e667f3bcdp+0, 0x1.8ace5422aa0dbp+0, 0x1.ae89f995ad3adp+0, 0x1.d5818dcfba487p+0};
  constexpr double kEighthsPerUnit = 0x1.71547652b82fep+3;  // 8 / ln2
  // ln2 / 8 split so that k x kLn2EighthHi is exact for every k this range produces.
  constexpr double kLn2EighthHi = 0x1.62e42fefa3800p-4;
  constexpr double kLn2EighthLo = 0x1.ef35793c76730p-48;
  constexpr double kShifter = 0x1.8p52;

  const Bits xBits = (Bits)x;
  const DoublePair a = (DoublePair)(xBits & ~kSign);
  // tanh(20) is 1 to double precision; the bound keeps exp finite, and a NaN passes the comparison unchanged.
  const Bits big = (Bits)(a > 20.0);
  const DoublePair y = 2.0 * (DoublePair)((big & (Bits)(DoublePair{20.0, 20.0})) | (~big & (Bits)a));
  const DoublePair shifted = y * kEighthsPerUnit + kShifter;
  const Bits k = (Bits)shifted - (Bits)(DoublePair{kShifter, kShifter});
  const DoublePair kf = shifted - kShifter;
  const DoublePair r = (y - kf * kLn2EighthHi) - kf * kLn2EighthLo;
  const DoublePair q =
    r * (1.0 +
         r * (0.5 +
              r * (1.0 / 6.0 +
                   r * (1.0 / 24.0 + r * (1.0 / 120.0 + r * (1.0 / 720.0 + r * (1.0 / 5040.0 + r * (1.0 / 40320.0))))))));
  const DoublePair table = {kTwoToEighths[k[0] & 7], kTwoToEighths[k[1] & 7]};
  const DoublePair scale = (DoublePair)(((k >> 3) + 1023) << 52);
  const DoublePair e = (table + table * q) * scale;
  const DoublePair far = (DoublePair)((Bits)(1.0 - 2.0 / (e + 1.0)) | (xBits & kSign));

  const DoublePair x2 = x * x;
  const DoublePair near =
    x * (1.0 + x2 * (-1.0 / 3.0 + x2 * (2.0 / 15.0 + x2 * (-17.0 / 315.0 + x2 * (62.0 / 2835.0)))));
  const Bits useNear = (Bits)(a < 0.04);
  return (DoublePair)((useNear & (Bits)near) | (~useNear & (Bits)far));
}

// The scalar form of ExpTanhPair, bit for bit the same.
inline double ExpTanh(double x) { return ExpTanhPair(DoublePair{x, 0.0})[0]; }
