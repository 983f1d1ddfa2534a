// A zero-delay-feedback ladder with anti-aliased nonlinearities solved by Newton iteration.
#include "engine/filter/HyperionMoog.h"

#include "engine/dsp/FastTanh.h"

#include <cmath>
#include <numbers>

namespace
{
double Tanh(double x) { return FastTanh(static_cast<float>(x)); }

// The stage nonlinearity 2V·tanh(v / 2V) and its antiderivative 4V²·log cosh(v / 2V).
double Nonlinearity(double v, double vt) { return 2.0 * vt * Tanh(v / (2.0 * vt)); }

double Antiderivative(double v, double vt) { return 4.0 * vt * vt * LogCoshApprox(std::fabs(v / (2.0 * vt))); }

// The antiderivative quotient only holds while the thermal voltage stays put; a moving one falls back to the
// plain nonlinearity.
bool ThermalVoltageSteady(double vt, double previousVt)
{
  return !(previousVt > 0.0 && std::fabs(vt - previousVt) > previousVt * 1e-6);
}
}  // namespace

double LogCoshApprox(double a)
{
  if (a > 4.0)
    return a - 0.6931471805599453;
  const double a2 = a * a;
  if (a < 0.5)
    return ((a2 * 0.0222222222222222 - 0.0833333333333333) * a2 + 0.5) * a2;
  return 0.0109256377 * a2 * a + 0.0277550028 * a - 0.0022754839 + 0.463835895 * a2 - 0.0037463693 * a2 * a2;
}

HyperionMoog::HyperionMoog(float sampleRate) : LadderFilterBase(sampleRate)
{
  SetCutoff(1000.0f);
  SetResonance(0.1f);
}

void HyperionMoog::SetCutoff(float cutoff)
{
  mCutoff = cutoff;
  const double t = 1.0 / static_cast<double>(mSampleRate);
  const double g = std::tan(2.0 * std::numbers::pi * static_cast<double>(cutoff) * t / 2.0) * (2.0 / t) * (t / 2.0);
  mBigG = g / (1.0 + g);
  mBeta[0] = mBigG * mBigG * mBigG / (1.0 + g);
  mBeta[1] = mBigG * mBigG / (1.0 + g);
  mBeta[2] = mBigG / (1.0 + g);
  mBeta[3] = 1.0 / (1.0 + g);
  mG4 = mBigG * mBigG * mBigG * mBigG;
  mAlpha0 = 1.0 / (1.0 + mK * mG4);
}

void HyperionMoog::SetResonance(float resonance)
{
  mResonance = resonance;
  mK = 4.0 * static_cast<double>(resonance);
  mAlpha0 = 1.0 / (1.0 + mK * mG4);
}

double HyperionMoog::ThermalVoltage(double v) const
{
  return mVtModulation ? mVt * (1.0 + mVtDepth * std::fabs(v)) : mVt;
}

double HyperionMoog::ProcessSample(double x)
{
  const double sigma = mBeta[0] * mZ[0] + mBeta[1] * mZ[1] + mBeta[2] * mZ[2] + mBeta[3] * mZ[3];
  const double b = ((mK + 1.0) * x - mK * sigma) * mAlpha0 * mDrive;

  const double inputVt = ThermalVoltage(b);
  const double inputF = Antiderivative(b, inputVt);
  double u = Nonlinearity(b, inputVt);
  if (ThermalVoltageSteady(inputVt, mInputPreviousVt) && std::fabs(b - mInputPreviousInput) >= 1e-12)
    u = (inputF - mInputPreviousAntiderivative) / (b - mInputPreviousInput);
  mInputPreviousVt = inputVt;
  mInputPreviousInput = b;
  mInputPreviousAntiderivative = inputF;

  std::array<double, 4> outputs{};
  double v = u;
  for (size_t i = 0; i < 4; ++i)
  {
    double& z = mZ[i];
    const double vt = ThermalVoltage(v);
    const double t = 2.0 * vt;
    const double nl = Nonlinearity(v, vt);
    const double f = Antiderivative(v, vt);
    double y = z + mBigG * (nl - t * Tanh(z / t));
    double a = nl;
    if (ThermalVoltageSteady(vt, mPreviousVt[i]) && std::fabs(v - mPreviousInput[i]) > 1e-12)
      a = (f - mPreviousAntiderivative[i]) / (v - mPreviousInput[i]);
    for (int k = 0; k < mNewtonIterations; ++k)
    {
      const double q = y / t;
      const double e = Tanh(q);
      const double slope = std::fabs(q) > 20.0 ? 0.0 : 1.0 - e * e;
      const double step = (y - z - (a - e * t) * mBigG) / (mBigG * slope + 1.0);
      y -= step;
      if (std::fabs(step) < 1e-8)
        break;
    }
    mPreviousInput[i] = v;
    mPreviousAntiderivative[i] = f;
    mPreviousVt[i] = vt;
    outputs[i] = y;
    z = 2.0 * y - z;
    v = y;
  }
  return mWeights[0] * u + mWeights[1] * outputs[0] + mWeights[2] * outputs[1] + mWeights[3] * outputs[2] +
         mWeights[4] * outputs[3];
}

void HyperionMoog::Process(float* samples, unsigned count)
{
  for (unsigned n = 0; n < count; ++n)
    samples[n] = static_cast<float>(ProcessSample(samples[n]));
}

void HyperionMoog::Reset()
{
  mZ = {};
  mPreviousInput = {};
  mPreviousAntiderivative = {};
  mPreviousVt = {};
  mInputPreviousInput = 0.0;
  mInputPreviousAntiderivative = 0.0;
  mInputPreviousVt = 0.0;
}
