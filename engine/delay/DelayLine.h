// One delay line of doubles: a 4-point Hermite read at a fractional distance and guarded, bounded writes.
#pragma once

#include "engine/delay/DelayTime.h"
#include "engine/dsp/FastTanh.h"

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
  const double over = a - kDelayKnee;
  return std::copysign(kDelayKnee + span * over / (span + over), x);
}

// What a line stores for x: non-finite as 0, then limited.
[[gnu::always_inline]] inline double LimitForLine(double x)
{
  // One comparison passes the usual case; NaN fails it too and is caught behind it.
  return std::abs(x) <= kDelayKnee ? x : (std::isfinite(x) ? LimitToDelayCeiling(x) : 0.0);
}

// LimitForLine of each lane of x into y, bit for bit and without a branch, marking in `below` (all ones) the lanes
// below the knee. V is a vector of doubles with any number of lanes and Bits its integer form; both pass by
// reference so that wider vectors cross no function boundary.
template <typename V, typename Bits> [[gnu::always_inline]] inline void LimitLanesForLine(const V& x, V& y, Bits& below)
{
  constexpr uint64_t kSign = 0x8000000000000000u;
  constexpr double span = kDelayCeiling - kDelayKnee;
  const V a = (V)((Bits)x & ~kSign);
  const V overKnee = a - kDelayKnee;
  const V limited = kDelayKnee + span * overKnee / (span + overKnee);
  below = (Bits)(a <= kDelayKnee);
  // NaN and infinity fail this, and their lanes store 0.
  const Bits finite = (Bits)(a <= 1.7976931348623157e308);
  y = (V)((below & (Bits)x) | (~below & finite & ((Bits)limited | ((Bits)x & kSign))));
}

// LimitForLine of two values, bit for bit, with no branch per lane past the common case, adding to `over` the
// number of lanes beyond the knee. Unless kUntested, one test first passes the common case of both lanes below the
// knee; with feedback above 1 the lines sit at the knee and whether a write crosses it is a coin toss, a
// misprediction dearer than the divisions, so callers that find their writes crossing often skip the test.
template <bool kUntested> [[gnu::always_inline]] inline DoublePair LimitPairForLine(DoublePair x, int32_t& over)
{
  if constexpr (!kUntested)
  {
    if (std::abs(x[0]) <= kDelayKnee && std::abs(x[1]) <= kDelayKnee) [[likely]]
      return x;
  }
  DoublePair y;
  DoublePairBits below;
  LimitLanesForLine(x, y, below);
  // Each lane below is all ones, -1 as an integer.
  over += 2 + static_cast<int32_t>(below[0] + below[1]);
  return y;
}

// LimitForLine of each of `count` values in place, bit for bit, with no branch per value. Returns how many were
// beyond the knee (NaN among them), as LimitPairForLine counts its lanes.
int32_t LimitSpanForLine(double* values, int32_t count);

class DelayLine
{
public:
  // Not for the audio thread: sizes the line (zeroed) and rewinds the write position. A size below 4 leaves the
  // line without storage, to be neither read nor written.
  void Allocate(int32_t newSize);
  void Clear();
  // The storage as bytes, for clearing it a part at a time; zero bytes are 0.0.
  void* Storage() { return samples.data(); }
  size_t StorageBytes() const { return samples.size() * sizeof(double); }

  int32_t Size() const { return size; }

  // The longest read distance whose four interpolation points are all still held by the line.
  double MaxDistance() const { return maxDistance; }

  // The tap at a DelayTime: its current distance, or the equal-power crossfade of its two distances while fading.
  [[gnu::always_inline]] double Read(const DelayTime& time) const
  {
    return time.Fading() ? ReadFading(time) : ReadTap(time.CurrentTap());
  }

  // Hermite read at a tap's distance behind the next write. The caller bounds the distance by MaxDistance (every
  // DelayTime of the delay is prepared with it), so one wrap suffices. The result is finite without a check: the
  // line holds only finite values below kDelayCeiling and the weights of a finite distance are finite.
  [[gnu::always_inline]] double ReadTap(const DelayTap& tap) const
  {
    int32_t i = writeIndex - tap.back;
    if (i < 0)
      i += size;
    // The mirrored slots around the ring keep the four points contiguous.
    const double* s = samples.data() + i;
    return tap.h0 * s[0] + tap.h1 * s[1] + tap.h2 * s[2] + tap.h3 * s[3];
  }

  // Stores x (non-finite as 0, then limited) and advances the write position. The line must have storage.
  [[gnu::always_inline]] void Write(double x) { Store(LimitForLine(x)); }

  // Stores a value LimitForLine has passed and advances the write position. The line must have storage.
  [[gnu::always_inline]] void Store(double v)
  {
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

  // The reads at a fixed tap for the next `count` writes, into out: bit for bit ReadTap before each of those
  // writes, for a tap that reaches back past them all (count <= tap.back - 2), so that none of them is read.
  void ReadAhead(const DelayTap& tap, double* out, int32_t count) const;

  // Store for each of `count` values that LimitForLine has passed, in order.
  void StoreSpan(const double* values, int32_t count);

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
