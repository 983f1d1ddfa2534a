// The Hyperion ladder against a plain double-precision transcription of its equations, on loud and quiet input.
#include "engine/filter/HyperionMoog.h"
#include "tests/engine/EngineRate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <string>
#include <vector>

namespace
{
// Every step as written, one channel, all in double: each division where it stands, FastTanh in double, the
// antiderivative values kept rather than worked out again.
class Reference
{
public:
  void SetCutoff(double cutoff)
  {
    const double t = 1.0 / kRateDouble;
    const double g = std::tan(2.0 * std::numbers::pi * cutoff * t / 2.0) * (2.0 / t) * (t / 2.0);
    mBigG = g / (1.0 + g);
    mBeta = {mBigG * mBigG * mBigG / (1.0 + g), mBigG * mBigG / (1.0 + g), mBigG / (1.0 + g), 1.0 / (1.0 + g)};
    mG4 = mBigG * mBigG * mBigG * mBigG;
    mAlpha0 = 1.0 / (1.0 + mK * mG4);
  }

  void SetResonance(double resonance)
  {
    mK = 4.0 * resonance;
    mAlpha0 = 1.0 / (1.0 + mK * mG4);
  }

  double Process(double x)
  {
    const double sigma = mBeta[0] * mZ[0] + mBeta[1] * mZ[1] + mBeta[2] * mZ[2] + mBeta[3] * mZ[3];
    const double b = ((mK + 1.0) * x - mK * sigma) * mAlpha0;

    const double inputVt = Vt(b);
    double u = Nl(b, inputVt);
    const bool inputMoved = mInputVt > 0.0 && std::fabs(inputVt - mInputVt) > mInputVt * 1e-6;
    if (!inputMoved && std::fabs(b - mInputIn) >= 1e-12)
      u = (F(b, inputVt) - mInputF) / (b - mInputIn);
    mInputVt = inputVt;
    mInputIn = b;
    mInputF = F(b, inputVt);

    double v = u;
    for (size_t i = 0; i < 4; ++i)
    {
      const double vt = Vt(v);
      const double t = 2.0 * vt;
      double y = mZ[i] + mBigG * (Nl(v, vt) - t * FastTanh(mZ[i] / t));
      double a = Nl(v, vt);
      const bool steady = !(mVt[i] > 0.0) || std::fabs(vt - mVt[i]) <= mVt[i] * 1e-6;
      if (steady && std::fabs(v - mIn[i]) > 1e-12)
        a = (F(v, vt) - mF[i]) / (v - mIn[i]);
      for (int n = 0; n < 2; ++n)
      {
        const double q = y / t;
        const double e = FastTanh(q);
        const double slope = std::fabs(q) > 20.0 ? 0.0 : 1.0 - e * e;
        const double step = (y - mZ[i] - (a - e * t) * mBigG) / (mBigG * slope + 1.0);
        y -= step;
        if (std::fabs(step) < 1e-8)
          break;
      }
      mIn[i] = v;
      mF[i] = F(v, vt);
      mVt[i] = vt;
      mZ[i] = 2.0 * y - mZ[i];
      v = y;
    }
    return v;
  }

private:
  static double FastTanh(double x) { return x * (27.0 + x * x) / (27.0 + 9.0 * x * x); }
  static double Vt(double v) { return 0.312 * (1.0 + 0.05 * std::fabs(v)); }
  static double Nl(double v, double vt) { return 2.0 * vt * FastTanh(v / (2.0 * vt)); }
  static double F(double v, double vt) { return 4.0 * vt * vt * LogCoshApprox(std::fabs(v / (2.0 * vt))); }

  std::array<double, 4> mZ{};
  std::array<double, 4> mBeta{};
  std::array<double, 4> mIn{};
  std::array<double, 4> mF{};
  std::array<double, 4> mVt{};
  double mInputIn = 0.0;
  double mInputF = 0.0;
  double mInputVt = 0.0;
  double mBigG = 0.0;
  double mG4 = 0.0;
  double mAlpha0 = 1.0;
  double mK = 0.0;
};

std::vector<float> Noise(float amplitude, size_t frames, uint32_t seed)
{
  std::vector<float> v(frames);
  for (float& s : v)
  {
    seed = seed * 1664525u + 1013904223u;
    s = amplitude * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
  }
  return v;
}

// A saw with held stretches, so that the antiderivative quotient (which only runs on a steady input) takes part.
// The stretches stay short: a loud input held long at a high resonance drives the ladder into a limit cycle (the
// quotient switching in and out), where any difference in rounding grows until the two runs part.
std::vector<float> HeldSaw(float amplitude, size_t frames)
{
  std::vector<float> v(frames);
  for (size_t i = 0; i < frames; ++i)
    v[i] = (i / 1500) % 2 == 1 ? 0.5f * amplitude : amplitude * (2.0f * static_cast<float>(i % 137) / 137.0f - 1.0f);
  return v;
}

struct Case
{
  std::string name;
  std::vector<float> input;
  float cutoff;
  float resonance;
  bool sweep;  // the cutoff moves every sample, as the filter envelope moves it
};
}  // namespace

// Loud and quiet input, from no resonance to the model's highest, held and swept cutoffs: the model stays within
// 1e-6 of the output's peak of the double transcription at every sample (it is about 5e-8, the float output's
// rounding).
TEST(HyperionMoog, FollowsTheDoubleEquations)
{
  const size_t frames = 9600;
  const std::vector<Case> cases = {
    {"loud noise", Noise(8.0f, frames, 1), 1000.0f, 0.6f, false},
    {"loud noise resonant", Noise(8.0f, frames, 2), 3000.0f, 0.88f, true},
    {"loud noise low cutoff", Noise(4.0f, frames, 3), 40.0f, 0.88f, false},
    {"loud noise top cutoff", Noise(8.0f, frames, 4), 10080.0f, 0.88f, false},
    {"quiet noise", Noise(1e-3f, frames, 5), 2000.0f, 0.6f, true},
    {"quiet noise resonant", Noise(1e-4f, frames, 6), 500.0f, 0.88f, false},
    {"loud held saw", HeldSaw(2.0f, frames), 1500.0f, 0.8f, false},
    {"quiet held saw", HeldSaw(1e-3f, frames), 800.0f, 0.88f, true},
    {"plain", Noise(0.5f, frames, 7), 5000.0f, 0.0f, true},
  };
  for (const Case& c : cases)
  {
    HyperionMoog model(static_cast<float>(kRateDouble));
    Reference reference;
    model.SetCutoff(c.cutoff);
    reference.SetCutoff(static_cast<double>(c.cutoff));
    model.SetResonance(c.resonance);
    reference.SetResonance(static_cast<double>(c.resonance));
    std::vector<double> expected(frames);
    std::vector<double> got(frames);
    for (size_t i = 0; i < frames; ++i)
    {
      if (c.sweep)
      {
        const float cutoff = c.cutoff * (1.0f + 0.5f * std::sin(static_cast<float>(i) * 0.002f));
        model.SetCutoff(cutoff);
        reference.SetCutoff(static_cast<double>(cutoff));
      }
      float y = c.input[i];
      model.Process(&y, 1);
      got[i] = static_cast<double>(y);
      expected[i] = reference.Process(static_cast<double>(c.input[i]));
    }
    double peak = 0.0;
    double worst = 0.0;
    for (size_t i = 0; i < frames; ++i)
    {
      peak = std::max(peak, std::fabs(expected[i]));
      worst = std::max(worst, std::fabs(got[i] - expected[i]));
    }
    ASSERT_GT(peak, 0.0) << c.name;
    EXPECT_LE(worst, 1e-6 * peak) << c.name << ": peak " << peak;
  }
}
