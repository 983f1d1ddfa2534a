// One delay line of doubles: a 4-point Hermite read at a fractional distance and guarded, bounded writes.
#pragma once

#include "engine/delay/DelayTime.h"

#include <cstdint>
#include <vector>

class ToneFilter;

// Everything written into a line passes a soft limiter that only stops runaway growth: it is the identity up to
// +18 dBFS (kDelayKnee), far above what feedback below 1 reaches from full-scale input, and never reaches +24 dBFS
// (kDelayCeiling), so feedback above 1 with saturation off settles at a bounded level instead of growing toward
// overflow.
inline constexpr double kDelayKnee = 7.943282347242815;  // 10^(18/20)
inline constexpr double kDelayCeiling = 15.848931924611133;  // 10^(24/20)

// Identity for |x| <= kDelayKnee, then a smooth knee toward kDelayCeiling. x must be finite.
double LimitToDelayCeiling(double x);

class DelayLine
{
public:
  // Not for the audio thread: sizes the line (zeroed) and rewinds the write position. A size below 4 leaves the
  // line without storage; such a line reads 0 and ignores writes.
  void Allocate(int32_t newSize);
  void Clear();

  int32_t Size() const { return size; }

  // The longest read distance whose four interpolation points are all still held by the line.
  double MaxDistance() const { return size > 0 ? size - 1.0 : 1.0; }

  // The tap at a DelayTime: its current distance, or the equal-power crossfade of its two distances while fading.
  double Read(const DelayTime& time) const;

  // Hermite read `distance` samples behind the next write; distances below 2 read at 2. A non-finite result,
  // or a distance the line cannot hold, reads 0.
  double Hermite(double distance) const;

  // Stores x (non-finite as 0, then limited) and advances the write position.
  void Write(double x);

  // Writes (feedback of feedbackTap through the tone path + input) x (1 - e) + loopTap x e, where e is the
  // infinite-loop amount: at e = 1 the line only recirculates loopTap.
  void WriteWithFeedback(ToneFilter& tone, double input, double feedbackTap, double loopTap, double e);

private:
  std::vector<double> samples;
  int32_t size = 0;
  int32_t writeIndex = 0;
};
