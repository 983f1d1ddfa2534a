// The Misty reverb's biquad designs.
#include "engine/reverb/DampingFilter.h"

#include "engine/dsp/Clamps.h"
#include "engine/dsp/SaturatingCast.h"

#include <cmath>
#include <numbers>

namespace
{

double NormalisedFrequency(double frequency, double sampleRate)
{
  // The upper limit stays below half the sample rate, where sin(w) would reach zero and
  // DampingShelfQ would divide by it: 30 kHz at 48 kHz gives 0.625 and is held at 0.4999.
  return ClampNanToLow(frequency / sampleRate, 1e-6, 0.4999);
}
}  // namespace

double DampingShelfQ(double frequency, double sampleRate, double k)
{
  const double phi = NormalisedFrequency(frequency, sampleRate);
  const double w = 2.0 * std::numbers::pi * phi;
  // (1 + cos w) / sin w is 1 / tan(w / 2), so u is tan(k w / 2) / tan(w / 2), close to k at low
  // frequencies. There k = 0.5 gives q near 0.75, and k = 1 gives 0.
  const double u = std::tan(std::numbers::pi * phi * k) * (1.0 + std::cos(w)) / std::sin(w);
  return 0.5 / u - 0.5 * u;
}

void DesignDampingFilter(DampingBiquad& filter, EDampingFilterType type, double frequency, double sampleRate, double q,
                         double gainA)
{
  const double w = 2.0 * std::numbers::pi * NormalisedFrequency(frequency, sampleRate);
  const double cw = std::cos(w);
  // q multiplies the sine, so it acts as 1 / (2Q) of the usual form: a larger q means more
  // damping, not more resonance.
  const double j = q * std::sin(w);
  const double a = gainA;
  const double g = 2.0 * std::sqrt(a) * j;
  double b0 = 1.0, b1 = 0.0, b2 = 0.0, a0 = 1.0, a1 = 0.0, a2 = 0.0;
  switch (type)
  {
    case EDampingFilterType::kHighPass:
      b0 = (1.0 + cw) * 0.5;
      b1 = -(1.0 + cw);
      b2 = (1.0 + cw) * 0.5;
      a0 = 1.0 + j;
      a1 = -2.0 * cw;
      a2 = 1.0 - j;
      break;
    case EDampingFilterType::kLowPass:
      b0 = (1.0 - cw) * 0.5;
      b1 = 1.0 - cw;
      b2 = (1.0 - cw) * 0.5;
      a0 = 1.0 + j;
      a1 = -2.0 * cw;
      a2 = 1.0 - j;
      break;
    // The gain is 1 at DC and a squared at half the sample rate, so a = 0.5 leaves a quarter of
    // the highs. The low shelf mirrors this.
    case EDampingFilterType::kHighShelf:
      b0 = a * ((a + 1.0) + (a - 1.0) * cw + g);
      b1 = -2.0 * a * ((a - 1.0) + (a + 1.0) * cw);
      b2 = a * ((a + 1.0) + (a - 1.0) * cw - g);
      a0 = (a + 1.0) - (a - 1.0) * cw + g;
      a1 = 2.0 * ((a - 1.0) - (a + 1.0) * cw);
      a2 = (a + 1.0) - (a - 1.0) * cw - g;
      break;
    case EDampingFilterType::kLowShelf:
      b0 = a * ((a + 1.0) - (a - 1.0) * cw + g);
      b1 = 2.0 * a * ((a - 1.0) - (a + 1.0) * cw);
      b2 = a * ((a + 1.0) - (a - 1.0) * cw - g);
      a0 = (a + 1.0) + (a - 1.0) * cw + g;
      a1 = -2.0 * ((a - 1.0) + (a + 1.0) * cw);
      a2 = (a + 1.0) + (a - 1.0) * cw - g;
      break;
  }
  // Dividing by a0 makes the leading feedback coefficient 1, which DampingBiquad::Process assumes.
  filter.b0 = static_cast<float>(b0 / a0);
  filter.b1 = static_cast<float>(b1 / a0);
  filter.b2 = static_cast<float>(b2 / a0);
  filter.a1 = static_cast<float>(a1 / a0);
  filter.a2 = static_cast<float>(a2 / a0);
}
