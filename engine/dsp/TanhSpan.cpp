// The double tanh over a run of values.
#include "engine/dsp/TanhSpan.h"

#include "engine/dsp/CpuDispatch.h"
#include "engine/dsp/FastTanh.h"

#include <cstring>

namespace
{
// The clones stay within this file: compilers disagree on how a clone is called from another one.
TESSALOOM_AVX2_CLONE void TanhRun(double* values, int32_t count, double gain)
{
  int32_t i = 0;
  for (; i + 4 <= count; i += 4)
  {
    DoubleQuad v;
    std::memcpy(&v, values + i, sizeof v);
    const DoubleQuad x = gain * v;
    const DoubleQuad a = (DoubleQuad)((DoubleQuadBits)x & ~0x8000000000000000u);
    // Most audio stays below 0.625, where the rational form alone serves all four; driven hard, all four are
    // +-1 (as the exp form gives from 20 on).
    DoubleQuad y;
    if (a[0] < 0.625 && a[1] < 0.625 && a[2] < 0.625 && a[3] < 0.625)
      SmallTanhLanes(x, y);
    else if (a[0] >= 20.0 && a[1] >= 20.0 && a[2] >= 20.0 && a[3] >= 20.0)
      y = (DoubleQuad)((DoubleQuadBits)(DoubleQuad{} + 1.0) | ((DoubleQuadBits)x & 0x8000000000000000u));
    else
      ExpTanhLanes<DoubleQuad, DoubleQuadBits, 4>(x, y);
    std::memcpy(values + i, &y, sizeof y);
  }
  for (; i < count; ++i)
    values[i] = ExpTanhPair(DoublePair{gain * values[i], 0.0})[0];
}
}  // namespace

void TanhSpan(double* values, int32_t count, double gain) { TanhRun(values, count, gain); }
