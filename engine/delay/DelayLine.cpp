// One delay line of doubles with a Hermite read.
#include "engine/delay/DelayLine.h"

#include "engine/delay/ToneFilter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

double LimitToDelayCeiling(double x)
{
  const double a = std::abs(x);
  if (a <= kDelayKnee)
    return x;
  // u / (1 + u) leaves the knee with slope 1, like tanh, at a fraction of its cost: with feedback above 1 every
  // write of a line may land here.
  constexpr double span = kDelayCeiling - kDelayKnee;
  const double u = (a - kDelayKnee) / span;
  return std::copysign(kDelayKnee + span * u / (1.0 + u), x);
}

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
    samples.assign(static_cast<size_t>(newSize), 0.0);
    size = newSize;
  }
  writeIndex = 0;
}

void DelayLine::Clear()
{
  std::fill(samples.begin(), samples.end(), 0.0);
  writeIndex = 0;
}

double DelayLine::Read(const DelayTime& time) const
{
  if (!time.Fading())
    return Hermite(time.Current());
  const double angle = time.FadePosition() * (std::numbers::pi * 0.5);
  return std::sin(angle) * Hermite(time.FadeTo()) + std::cos(angle) * Hermite(time.FadeFrom());
}

double DelayLine::Hermite(double distance) const
{
  // The distance is bounded by the caller (DelayTime), so one wrap suffices; anything else is refused here
  // rather than read at a wrapped, wrong time.
  const double d = std::max(distance, 2.0);
  if (size == 0 || !(d <= MaxDistance()))
    return 0.0;
  double pos = writeIndex - d;
  if (pos < 0.0)
    pos += size;
  int32_t i = static_cast<int32_t>(pos);
  const double t = pos - i;
  // A distance a hair above the write index can round pos up to exactly `size`.
  if (i >= size)
    i -= size;
  const int32_t i0 = i == 0 ? size - 1 : i - 1;
  const int32_t i2 = i + 1 < size ? i + 1 : i + 1 - size;
  const int32_t i3 = i2 + 1 < size ? i2 + 1 : i2 + 1 - size;
  const double y0 = samples[i0];
  const double y1 = samples[i];
  const double y2 = samples[i2];
  const double y3 = samples[i3];
  const double y =
    (((1.5 * (y1 - y2) + 0.5 * (y3 - y0)) * t + (y0 - 2.5 * y1 + 2.0 * y2 - 0.5 * y3)) * t + 0.5 * (y2 - y0)) * t + y1;
  return std::isfinite(y) ? y : 0.0;
}

void DelayLine::Write(double x)
{
  if (size == 0)
    return;
  samples[writeIndex] = std::isfinite(x) ? LimitToDelayCeiling(x) : 0.0;
  if (++writeIndex >= size)
    writeIndex = 0;
}

void DelayLine::WriteWithFeedback(ToneFilter& tone, double input, double feedbackTap, double loopTap, double e)
{
  Write((tone.Feedback(feedbackTap) + input) * (1.0 - e) + loopTap * e);
}
