// The biquads of the Misty reverb: output high- and low-pass, and the shelves that make its decay
// frequency-dependent.
#pragma once

enum class EDampingFilterType
{
  kHighPass = 0,
  kLowPass = 1,
  kHighShelf = 2,
  kLowShelf = 3,
};

// Direct form I in single precision: y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2.
struct DampingBiquad
{
  float a1 = 0.0f, a2 = 0.0f, b0 = 1.0f, b1 = 0.0f, b2 = 0.0f;
  float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;

  float Process(float x)
  {
    const float y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
  void ClearState() { x1 = x2 = y1 = y2 = 0.0f; }
  void CopyCoefficients(const DampingBiquad& from)
  {
    a1 = from.a1;
    a2 = from.a2;
    b0 = from.b0;
    b1 = from.b1;
    b2 = from.b2;
  }
};

// Designs in double precision and stores as float; the state is left alone. gainA is the shelf's amplitude
// parameter (the shelf gain is gainA squared); the pass filters ignore it.
void DesignDampingFilter(DampingBiquad& filter, EDampingFilterType type, double frequency, double sampleRate, double q,
                         double gainA = 1.0);

// The q a shelf needs for slope constant k at a frequency.
double DampingShelfQ(double frequency, double sampleRate, double k);
