// The delay's input stage: a 4:1 compressor above 0.5 with one envelope for both channels, into a tanh.
#pragma once

#include "engine/dsp/FastTanh.h"

#include <algorithm>
#include <cmath>

class DelayInputDrive
{
public:
  void Prepare(double newSampleRate)
  {
    sampleRate = newSampleRate;
    attackCoef = std::exp(-1.0 / (sampleRate * 0.005));
    releaseCoef = std::exp(-1.0 / (sampleRate * 0.05));
    attackCoefPair = DoublePair{attackCoef, attackCoef};
    attackRest = 1.0 - attackCoefPair;
    releaseCoefPair = DoublePair{releaseCoef, releaseCoef};
    releaseRest = 1.0 - releaseCoefPair;
    envelope = 0.0;
  }

  void Reset() { envelope = 0.0; }

  // x must be finite: a non-finite sample would poison the shared envelope for good.
  double Process(double x) { return ExpTanh(Gain(x) * x); }

  // Both channels of a stereo sample, left first through the envelope, with the two tanh computed as one pair.
  // Bit for bit the same as Process(left) then Process(right).
  [[gnu::always_inline]] void ProcessPair(double& left, double& right)
  {
    const double gl = Gain(left);
    const double gr = Gain(right);
    const DoublePair y = ExpTanhPair(DoublePair{gl * left, gr * right});
    left = y[0];
    right = y[1];
  }

  double Envelope() const { return envelope; }

private:
  // Advances the envelope by x and returns the factor applied before the tanh: exactly 1 up to the threshold.
  [[gnu::always_inline]] double Gain(double x)
  {
    const double a = std::abs(x);
    // Both candidates worked out and the one wanted picked by a mask: whether the envelope rises is a coin toss on
    // noisy input, and a branch or an indexed load would stand in the envelope's chain from sample to sample. Both
    // lanes carry the same values; pairs only give the mask.
    const DoublePair e{envelope, envelope};
    const DoublePair in{a, a};
    const DoublePair attack = attackRest * in + attackCoefPair * e;
    const DoublePair release = releaseRest * in + releaseCoefPair * e;
    envelope = (e < in ? attack : release)[0];
    if (envelope <= threshold)
      return 1.0;
    // The fourth root of ratio 4 as two square roots: within an ulp of pow, at a fraction of its cost.
    const double over = envelope / threshold;
    const double g = ratio == 4.0 ? std::sqrt(std::sqrt(over)) : std::pow(over, 1.0 / ratio);
    return g * threshold / std::max(envelope, 1e-10);
  }

  double sampleRate = 48000.0;
  double attackCoef = 0.0;
  double releaseCoef = 0.0;
  // The coefficients and their complements to 1, in both lanes.
  DoublePair attackCoefPair{0.0, 0.0};
  DoublePair attackRest{1.0, 1.0};
  DoublePair releaseCoefPair{0.0, 0.0};
  DoublePair releaseRest{1.0, 1.0};
  double envelope = 0.0;
  double threshold = 0.5;
  double ratio = 4.0;
};
