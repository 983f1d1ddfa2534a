// Flush-to-zero and denormals-are-zero for the duration of one audio callback, restored on the way out: hosts
// differ in what they leave set, and denormal feedback tails cost a hundred times their normal price.
#pragma once

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace iplug
{
class DenormalGuard
{
public:
#if defined(__SSE__) || defined(__x86_64__)
  DenormalGuard() : mSaved(_mm_getcsr()) { _mm_setcsr(mSaved | kFlushToZero | kDenormalsAreZero); }
  ~DenormalGuard() { _mm_setcsr(mSaved); }

private:
  static constexpr unsigned kFlushToZero = 0x8000;
  static constexpr unsigned kDenormalsAreZero = 0x0040;
  unsigned mSaved;
#else
  DenormalGuard() = default;
#endif
public:
  DenormalGuard(const DenormalGuard&) = delete;
  DenormalGuard& operator=(const DenormalGuard&) = delete;
};
}  // namespace iplug
