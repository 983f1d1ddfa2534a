// A one-pole smoother in double precision that glides a gain toward its target.
#pragma once

#include <cmath>

struct LevelSmoother
{
  double target = 1.0;
  double current = 1.0;
  double coefficient = 0.0;

  // Coefficient for a time constant of the given seconds at the given rate; target and current back to 1.
  void Prepare(float sampleRate, double seconds)
  {
    coefficient = std::exp(-1.0 / (double(sampleRate) * seconds));
    target = 1.0;
    current = 1.0;
  }

  double Step()
  {
    current = (1.0 - coefficient) * target + coefficient * current;
    return current;
  }

  // The same steps without output, for a layer that renders nothing this block.
  void Advance(int steps)
  {
    for (int i = 0; i < steps; ++i)
      current = current * coefficient + (1.0 - coefficient) * target;
  }
};
