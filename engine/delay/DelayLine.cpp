// One delay line of doubles with a Hermite read.
#include "engine/delay/DelayLine.h"

#include "engine/dsp/CpuDispatch.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace
{
// The Hermite sum of ReadTap for `count` consecutive read positions starting at s, with the same operations in the
// same order for every value.
TESSALOOM_AVX2_CLONE void HermiteRun(const double* s, double h0, double h1, double h2, double h3,
                                     double* __restrict out, int32_t count)
{
  int32_t j = 0;
  for (; j + 4 <= count; j += 4)
  {
    DoubleQuad p0, p1, p2, p3;
    std::memcpy(&p0, s + j, sizeof p0);
    std::memcpy(&p1, s + j + 1, sizeof p1);
    std::memcpy(&p2, s + j + 2, sizeof p2);
    std::memcpy(&p3, s + j + 3, sizeof p3);
    const DoubleQuad y = h0 * p0 + h1 * p1 + h2 * p2 + h3 * p3;
    std::memcpy(out + j, &y, sizeof y);
  }
  for (; j < count; ++j)
    out[j] = h0 * s[j] + h1 * s[j + 1] + h2 * s[j + 2] + h3 * s[j + 3];
}

TESSALOOM_AVX2_CLONE int32_t LimitRun(double* values, int32_t count)
{
  // Each lane below the knee adds all ones, -1 as an integer.
  DoubleQuadBits below = {};
  int32_t j = 0;
  for (; j + 4 <= count; j += 4)
  {
    DoubleQuad x, y;
    DoubleQuadBits isBelow;
    std::memcpy(&x, values + j, sizeof x);
    LimitLanesForLine(x, y, isBelow);
    below += isBelow;
    std::memcpy(values + j, &y, sizeof y);
  }
  int32_t over = j + static_cast<int32_t>(below[0] + below[1] + below[2] + below[3]);
  for (; j < count; ++j)
  {
    over += std::abs(values[j]) <= kDelayKnee ? 0 : 1;
    values[j] = LimitForLine(values[j]);
  }
  return over;
}
}  // namespace

// The clones stay within this file: compilers disagree on how a clone is called from another one.
int32_t LimitSpanForLine(double* values, int32_t count) { return LimitRun(values, count); }

void DelayLine::Allocate(int32_t newSize)
{
  if (newSize < 4)
  {
    samples.clear();
    samples.shrink_to_fit();
    size = 0;
  }
  else
  {
    samples.assign(static_cast<size_t>(newSize) + 1 + kMirrorAfter, 0.0);
    size = newSize;
  }
  maxDistance = size > 0 ? size - 1.0 : 1.0;
  writeIndex = 0;
}

void DelayLine::Clear()
{
  std::fill(samples.begin(), samples.end(), 0.0);
  writeIndex = 0;
}

double DelayLine::ReadFading(const DelayTime& time) const
{
  const double angle = time.FadePosition() * (std::numbers::pi * 0.5);
  return std::sin(angle) * ReadTap(time.FadeToTap()) + std::cos(angle) * ReadTap(time.FadeFromTap());
}

void DelayLine::ReadAhead(const DelayTap& tap, double* out, int32_t count) const
{
  int32_t i = writeIndex - tap.back;
  if (i < 0)
    i += size;
  // The mirrored slots let a run go on to the ring's last position; the next one starts again at the first.
  for (int32_t done = 0; done < count; i = 0)
  {
    const int32_t run = std::min(count - done, size - i);
    HermiteRun(samples.data() + i, tap.h0, tap.h1, tap.h2, tap.h3, out + done, run);
    done += run;
  }
}

void DelayLine::StoreSpan(const double* values, int32_t count)
{
  double* s = samples.data();
  for (int32_t done = 0; done < count;)
  {
    const int32_t run = std::min(count - done, size - writeIndex);
    std::copy(values + done, values + done + run, s + writeIndex + 1);
    for (int32_t k = writeIndex; k < std::min(writeIndex + run, kMirrorAfter); ++k)
      s[size + 1 + k] = s[k + 1];
    if (writeIndex + run == size)
      s[0] = s[size];
    writeIndex += run;
    if (writeIndex >= size)
      writeIndex = 0;
    done += run;
  }
}
