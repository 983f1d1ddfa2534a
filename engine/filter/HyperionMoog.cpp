// A zero-delay-feedback ladder with anti-aliased nonlinearities solved by Newton iteration.
#include "engine/filter/HyperionMoog.h"

#include <cmath>
#include <cstdint>
#include <numbers>

namespace
{
// Two lanes, left and right, of double arithmetic; every lane-wise choice is a select, so a lane's result depends
// on its own channel alone.
using Double2 = double __attribute__((vector_size(16)));
using Mask2 = int64_t __attribute__((vector_size(16)));

bool Any(Mask2 m) { return (m[0] | m[1]) != 0; }

Double2 Abs(Double2 x) { return reinterpret_cast<Double2>(reinterpret_cast<Mask2>(x) & INT64_MAX); }

Double2 LogCoshApprox(Double2 a)
{
  const Double2 a2 = a * a;
  const Double2 above = a - 0.6931471805599453;
  const Double2 below = ((a2 * 0.0222222222222222 - 0.0833333333333333) * a2 + 0.5) * a2;
  const Double2 middle =
    0.0109256377 * a2 * a + 0.0277550028 * a - 0.0022754839 + 0.463835895 * a2 - 0.0037463693 * a2 * a2;
  return a > 4.0 ? above : (a < 0.5 ? below : middle);
}

// 4V²·log cosh(|s|), with s = v / 2V.
Double2 Antiderivative(Double2 scaled, Double2 vt) { return 4.0 * vt * vt * LogCoshApprox(Abs(scaled)); }

// What a stage stored as its previous antiderivative: nothing before its first sample after a reset.
Double2 PreviousAntiderivative(Double2 v, Double2 vt)
{
  const Double2 scaled = v / (2.0 * vt);
  return vt > 0.0 ? Antiderivative(scaled, vt) : Double2{0.0, 0.0};
}

// The antiderivative quotient only holds while the thermal voltage stays put; a moving one falls back to the
// plain nonlinearity.
Mask2 ThermalVoltageSteady(Double2 vt, Double2 previousVt)
{
  return ~((previousVt > 0.0) & (Abs(vt - previousVt) > previousVt * 1e-6));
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

HyperionMoog::HyperionMoog(float sampleRate) : PairedLadderFilter(sampleRate)
{
  SetCutoff(1000.0f);
  SetResonance(0.1f);
}

void HyperionMoog::SetCutoff(float cutoff)
{
  // Retuned every sample under the filter envelope: one division for the stage weights and one for alpha0.
  mCutoff = cutoff;
  const double g = PrewarpTan(std::numbers::pi * static_cast<double>(cutoff) / static_cast<double>(mSampleRate));
  const double r = 1.0 / (1.0 + g);
  mBigG = g * r;
  mBeta[3] = r;
  mBeta[2] = mBigG * r;
  mBeta[1] = mBigG * mBeta[2];
  mBeta[0] = mBigG * mBeta[1];
  const double g2 = mBigG * mBigG;
  mG4 = g2 * g2;
  mAlpha0 = 1.0 / (1.0 + mK * mG4);
}

void HyperionMoog::SetCutoffPair(LadderFilterBase& right, float cutoff)
{
  auto& other = static_cast<HyperionMoog&>(right);
  // The coefficients follow from the cutoff alone, so an unchanged one needs no work.
  if (cutoff == mCutoff && cutoff == other.mCutoff)
    return;
  SetCutoff(cutoff);
  if (other.mSampleRate != mSampleRate)
  {
    other.SetCutoff(cutoff);
    return;
  }
  other.mCutoff = cutoff;
  other.mBigG = mBigG;
  other.mBeta = mBeta;
  other.mG4 = mG4;
  other.mAlpha0 = other.mK == mK ? mAlpha0 : 1.0 / (1.0 + other.mK * other.mG4);
}

void HyperionMoog::SetResonance(float resonance)
{
  mResonance = resonance;
  mK = 4.0 * static_cast<double>(resonance);
  mAlpha0 = 1.0 / (1.0 + mK * mG4);
}

// Both models of a pass as the two lanes of one: what does not depend on the signal, and the stages' state.
struct HyperionMoog::Lanes
{
  Double2 bigG, k, vt0, scale, cLinear, cSquare, vtLinear, onePlusG, nineG, slope1, slope2, slope3, drivenAlpha;
  Double2 z[4], beta[4], previousInput[4], previousVt[4];
  int newtonIterations;

  Lanes(const HyperionMoog& self, const HyperionMoog& other);
  Double2 Input(HyperionMoog& self, HyperionMoog& other, Double2 x) const;
  Double2 Stage(size_t i, Double2 v);
  void Store(HyperionMoog& self, HyperionMoog& other) const;
};

// The whole sample is one chain of dependent steps through four stages of divisions and Newton steps, so every
// grouping below is chosen to shorten that chain; what does not depend on the signal is worked out beside it.
[[gnu::always_inline]] inline HyperionMoog::Lanes::Lanes(const HyperionMoog& self, const HyperionMoog& other)
{
  const auto lanes = [&self, &other](auto member) { return Double2{self.*member, other.*member}; };
  bigG = lanes(&HyperionMoog::mBigG);
  k = lanes(&HyperionMoog::mK);
  vt0 = lanes(&HyperionMoog::mVt);
  // The modulation switch and the iteration count are fixed for the class, so one lane's value serves both.
  const Double2 vtDepth = self.mVtModulation ? lanes(&HyperionMoog::mVtDepth) : Double2{0.0, 0.0};
  newtonIterations = self.mNewtonIterations;
  // With t = 2V the nonlinearity t·FastTanh(v/t) is v·(c + v²) / (c + 9v²), c = 27t² = 108·Vt²·(1 + depth·|v|)²:
  // no division by t, and c expanded in |v| and v² so that c + v² and c + 9v² take two steps from v.
  scale = 108.0 * vt0 * vt0;
  cLinear = 2.0 * scale * vtDepth;
  cSquare = scale * vtDepth * vtDepth;
  vtLinear = vt0 * vtDepth;
  onePlusG = 1.0 + bigG;
  nineG = 9.0 + bigG;
  // The Newton slope's numerator as a cubic in y² (see Stage): its coefficients are these times powers of c.
  slope1 = 18.0 - 9.0 * bigG;
  slope2 = 81.0 + 27.0 * bigG;
  slope3 = -27.0 * bigG;
  drivenAlpha = lanes(&HyperionMoog::mAlpha0) * lanes(&HyperionMoog::mDrive);
  for (size_t i = 0; i < 4; ++i)
  {
    z[i] = Double2{self.mZ[i], other.mZ[i]};
    beta[i] = Double2{self.mBeta[i], other.mBeta[i]};
    previousInput[i] = Double2{self.mPreviousInput[i], other.mPreviousInput[i]};
    previousVt[i] = Double2{self.mPreviousVt[i], other.mPreviousVt[i]};
  }
}

// The input with the resonance fed back, through the input nonlinearity; its previous input and thermal voltage
// are kept in the models.
[[gnu::always_inline]] inline Double2 HyperionMoog::Lanes::Input(HyperionMoog& self, HyperionMoog& other,
                                                                 Double2 x) const
{
  const auto lanes = [&self, &other](auto member) { return Double2{self.*member, other.*member}; };
  const Double2 sigma = beta[0] * z[0] + beta[1] * z[1] + beta[2] * z[2] + beta[3] * z[3];
  const Double2 b = (k + 1.0) * drivenAlpha * x - k * drivenAlpha * sigma;

  const Double2 inputAbs = Abs(b);
  const Double2 bb = b * b;
  const Double2 inputBase = scale + cLinear * inputAbs;
  Double2 u = b * (inputBase + (cSquare + 1.0) * bb) / (inputBase + (cSquare + 9.0) * bb);
  const Double2 inputVt = vt0 + vtLinear * inputAbs;
  const Double2 inputPreviousInput = lanes(&HyperionMoog::mInputPreviousInput);
  const Mask2 inputQuotient =
    ThermalVoltageSteady(inputVt, lanes(&HyperionMoog::mInputPreviousVt)) & (Abs(b - inputPreviousInput) >= 1e-12);
  if (Any(inputQuotient))
  {
    const Double2 inputScaled = b / (2.0 * inputVt);
    const Double2 quotient = (Antiderivative(inputScaled, inputVt) -
                              PreviousAntiderivative(inputPreviousInput, lanes(&HyperionMoog::mInputPreviousVt))) /
                             (b - inputPreviousInput);
    u = inputQuotient ? quotient : u;
  }
  self.mInputPreviousVt = inputVt[0];
  other.mInputPreviousVt = inputVt[1];
  self.mInputPreviousInput = b[0];
  other.mInputPreviousInput = b[1];
  return u;
}

// Stage i driven by v: its nonlinearity (or antiderivative quotient) and the Newton solve of its output.
[[gnu::always_inline]] inline Double2 HyperionMoog::Lanes::Stage(size_t i, Double2 v)
{
  const Double2 vAbs = Abs(v);
  const Double2 vv = v * v;
  const Double2 base = scale + cLinear * vAbs;
  const Double2 c = base + cSquare * vv;
  const Double2 vt = vt0 + vtLinear * vAbs;
  const Double2 nl = v * (base + (cSquare + 1.0) * vv) / (base + (cSquare + 9.0) * vv);
  const Double2 zz = z[i] * z[i];
  Double2 y = z[i] + bigG * (nl - z[i] * (c + zz) / (c + 9.0 * zz));
  Double2 a = nl;
  const Mask2 quotient = ThermalVoltageSteady(vt, previousVt[i]) & (Abs(v - previousInput[i]) > 1e-12);
  if (Any(quotient))
  {
    const Double2 scaled = v / (2.0 * vt);
    const Double2 slopeOfF =
      (Antiderivative(scaled, vt) - PreviousAntiderivative(previousInput[i], previousVt[i])) / (v - previousInput[i]);
    a = quotient ? slopeOfF : a;
  }
  // With w = y², D = c + 9w and N = y·(c + w), FastTanh(y/t) is N/(t·D): the residual y − z − (A − FastTanh·t)·G
  // is P/D with P = (y − zaG)·D + G·N = y·((9 + G)·w + c·(1 + G)) − zaG·D, and the slope G·(1 − FastTanh²) + 1 is
  // S/(c·D²) with S = c·(1 + G)·D² − 27G·N², a cubic in w. So one division gives the step P·c·D/S; beyond
  // |y/t| = 20, where the slope counts as 1, the step is P/D = P·c·D/(c·D·D).
  const Double2 steep = 40.0 * vt;
  const Double2 zaG = z[i] + a * bigG;
  const Double2 nineZaG = 9.0 * zaG;
  const Double2 zaGc = zaG * c;
  const Double2 cOnePlusG = c * onePlusG;
  const Double2 nineC = 9.0 * c;
  const Double2 cc = c * c;
  const Double2 s0 = cc * cOnePlusG;
  const Double2 s1 = cc * slope1;
  const Double2 s2 = c * slope2;
  // A lane whose step fell below 1e-8 keeps its value. Every step runs even when both lanes are done: leaving
  // early hangs a branch on the division, and it mispredicts more than the step costs.
  Mask2 done{0, 0};
  for (int n = 0; n < newtonIterations; ++n)
  {
    const Double2 w = y * y;
    const Double2 p = w * (nineG * y - nineZaG) + (cOnePlusG * y - zaGc);
    const Double2 cd = nineC * w + cc;
    Double2 slope = (s0 + s1 * w) + (s2 + slope3 * w) * (w * w);
    // Only a far overdriven stage gets here; as a branch it keeps its select out of the chain of steps.
    const Mask2 flat = Abs(y) > steep;
    if (Any(flat))
      slope = flat ? cd * (c + 9.0 * w) : slope;
    const Double2 step = p * cd / slope;
    y = done ? y : y - step;
    done |= Abs(step) < 1e-8;
  }
  previousInput[i] = v;
  previousVt[i] = vt;
  z[i] = 2.0 * y - z[i];
  return y;
}

[[gnu::always_inline]] inline void HyperionMoog::Lanes::Store(HyperionMoog& self, HyperionMoog& other) const
{
  for (size_t i = 0; i < 4; ++i)
  {
    self.mZ[i] = z[i][0];
    other.mZ[i] = z[i][1];
    self.mPreviousInput[i] = previousInput[i][0];
    other.mPreviousInput[i] = previousInput[i][1];
    self.mPreviousVt[i] = previousVt[i][0];
    other.mPreviousVt[i] = previousVt[i][1];
  }
}

void HyperionMoog::Run(HyperionMoog& self, HyperionMoog& other, float& leftSample, float& rightSample)
{
  Lanes lanes(self, other);
  const Double2 u =
    lanes.Input(self, other, Double2{static_cast<double>(leftSample), static_cast<double>(rightSample)});
  Double2 outputs[4];
  Double2 v = u;
  for (size_t i = 0; i < 4; ++i)
  {
    outputs[i] = lanes.Stage(i, v);
    v = outputs[i];
  }
  lanes.Store(self, other);

  Double2 weight[5];
  for (size_t i = 0; i < 5; ++i)
    weight[i] = Double2{self.mWeights[i], other.mWeights[i]};
  const Double2 y =
    weight[0] * u + weight[1] * outputs[0] + weight[2] * outputs[1] + weight[3] * outputs[2] + weight[4] * outputs[3];
  leftSample = static_cast<float>(y[0]);
  rightSample = static_cast<float>(y[1]);
}

void HyperionMoog::Reset()
{
  mZ = {};
  mPreviousInput = {};
  mPreviousVt = {};
  mInputPreviousInput = 0.0;
  mInputPreviousVt = 0.0;
}
