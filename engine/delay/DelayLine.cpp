// One delay line of doubles with a Hermite read.
#include "engine/delay/DelayLine.h"

#include <algorithm>
#include <cmath>
#include <numbers>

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
