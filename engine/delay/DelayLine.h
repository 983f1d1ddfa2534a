// One delay line of doubles: a 4-point Hermite read at a fractional distance and guarded, bounded writes.
#pragma once

#include "engine/delay/DelayTime.h"

#include <cmath>
#include <cstdint>
#include <vector>

// Everything written into a line passes a soft limiter that only stops runaway growth: it is the identity up to
// +18 dBFS (kDelayKnee), far above what feedback below 1 reaches from full-scale input, and never reaches +24 dBFS
// (kDelayCeiling), so feedback above 1 with saturation off settles at a bounded level instead of growing toward
// overflow.
inline constexpr double kDelayKnee = 7.943282347242815;  // 10^(18/20)
inline constexpr double kDelayCeiling = 15.848931924611133;  // 10^(24/20)

// Identity for |x| <= kDelayKnee, then a smooth knee toward kDelayCeiling. x must be finite.
inline double LimitToDelayCeiling(double x)
{
  const double a = std::abs(x);
  if (a <= kDelayKnee) [[likely]]
    return x;
  // u / (1 + u) leaves the knee with slope 1, like tanh, at a fraction of its cost: with feedback above 1 every
  // write of a line may land here.
  constexpr double span = kDelayCeiling - kDelayKnee;
  const double u = (a - kDelayKnee) / span;
  return std::copysign(kDelayKnee + span * u / (1.0 + u), x);
}

class DelayLine
{
public:
  // Not for the audio thread: sizes the line (zeroed) and rewinds the write position. A size below 4 leaves the
  // line without storage; such a line reads 0 and ignores writes.
  void Allocate(int32_t newSize);
  void Clear();

  int32_t Size() const { return size; }

  // The longest read distance whose four interpolation points are all still held by the line.
  double MaxDistance() const { return maxDistance; }

  // The tap at a DelayTime: its current distance, or the equal-power crossfade of its two distances while fading.
  [[gnu::always_inline]] double Read(const DelayTime& time) const
  {
    return time.Fading() ? ReadFading(time) : ReadTap(time.CurrentTap());
  }

  // Hermite read at a tap's distance behind the next write. A non-finite result, or a distance the line cannot
  // hold, reads 0.
  [[gnu::always_inline]] double ReadTap(const DelayTap& tap) const
  {
    // The distance is bounded by the caller (DelayTime), so one wrap suffices; anything else is refused here
    // rather than read at a wrapped, wrong time.
    if (!(tap.distance <= maxDistance))
      return 0.0;
    int32_t i = writeIndex - tap.back;
    if (i < 0)
      i += size;
    // The mirrored slots around the ring keep the four points contiguous.
    const double* s = samples.data() + i;
    const double y = tap.h0 * s[0] + tap.h1 * s[1] + tap.h2 * s[2] + tap.h3 * s[3];
    return std::isfinite(y) ? y : 0.0;
  }

  // Stores x (non-finite as 0, then limited) and advances the write position.
  [[gnu::always_inline]] void Write(double x)
  {
    if (size == 0)
      return;
    // One comparison passes the usual case; NaN fails it too and is caught behind it.
    const double v = std::abs(x) <= kDelayKnee ? x : (std::isfinite(x) ? LimitToDelayCeiling(x) : 0.0);
    double* s = samples.data();
    s[writeIndex + 1] = v;
    // One unsigned comparison picks out both mirrored ends: the first kMirrorAfter slots and the last.
    if (static_cast<uint32_t>(writeIndex - kMirrorAfter) >= static_cast<uint32_t>(size - 1 - kMirrorAfter))
    {
      if (writeIndex < kMirrorAfter)
        s[size + 1 + writeIndex] = v;
      else
        s[0] = v;
    }
    if (++writeIndex >= size)
      writeIndex = 0;
  }

  // Writes (fed + input) x (1 - e) + loopTap x e, where fed is the feedback through the tone path and e the
  // infinite-loop amount: at e = 1 the line only recirculates loopTap.
  [[gnu::always_inline]] void WriteFed(double fed, double input, double loopTap, double e)
  {
    Write((fed + input) * (1.0 - e) + loopTap * e);
  }

private:
  // The equal-power crossfade of the two distances of a fading time.
  double ReadFading(const DelayTime& time) const;

  // Slot k of the ring is stored at samples[k + 1]; samples[0] mirrors the last slot and the kMirrorAfter values
  // behind the end mirror the first ones, so a read never wraps between its four points.
  static constexpr int32_t kMirrorAfter = 3;
  std::vector<double> samples;
  int32_t size = 0;
  int32_t writeIndex = 0;
  double maxDistance = 1.0;
};
