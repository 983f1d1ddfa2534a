// The delay's tone filter: two trapezoidal state-variable stages, lowpass then highpass.
#include "engine/delay/ToneFilter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

void ToneFilter::Prepare(double newSampleRate)
{
  sampleRate = std::max(1.0, newSampleRate);
  ClearStates();
  damping = 0.15;
  UpdateCoefficients();
}

void ToneFilter::ClearStates()
{
  s1 = DoublePair{};
  s2 = DoublePair{};
  s3 = DoublePair{};
  s4 = DoublePair{};
}

void ToneFilter::UpdateCoefficients()
{
  const double fs = std::max(1.0, sampleRate);
  const double top = std::max(1.0, 0.495 * fs);
  // The damping also sets the gain into the highpass stage, so the tone path is slightly louder than unity.
  const double k = 1.0 / (2.0 * damping + 0.5);
  k1 = k;
  k2 = k;
  // std::clamp of a NaN cutoff would pass the NaN on; fmax/fmin pick the bound instead.
  const double lowpass = std::fmin(std::fmax(lowpassHz, 1.0), top);
  const double g1 = std::tan(std::numbers::pi * lowpass / fs);
  a1 = 1.0 / (1.0 + g1 * (g1 + k));
  a2 = g1 * a1;
  a3 = g1 * a2;
  const double highpass = std::fmin(std::fmax(highpassHz, 1.0), top);
  const double g2 = std::tan(std::numbers::pi * highpass / fs);
  b1 = 1.0 / (1.0 + g2 * (g2 + k));
  b2 = g2 * b1;
  b3 = g2 * b2;
}
