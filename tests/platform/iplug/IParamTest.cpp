// Parameter rules: normalisation per shape, constrain with steps and non-finite values, default display text.
#include "platform/iplug/IParam.h"
#include "tests/NonFinite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

using iplug::IParam;

namespace
{
// Checks how a parameter maps between its normalised position and its plain value, and how it
// treats values outside its range. The shape cases run through a parameterised fixture that builds
// one parameter per case from the shape's name; the plain tests after it cover constraining,
// setting, flags, display text and text input. A common thread is that NaN and infinities must
// come out as a finite value or be rejected.
struct ShapeCase
{
  const char* shape;
  double min, max;
  double normalized;
  double plain;  // expected FromNormalized(normalized)
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ShapeCase; failures then show the case in readable form.
void PrintTo(const ShapeCase& c, std::ostream* os)
{
  *os << c.shape << " [" << c.min << ", " << c.max << "] n=" << c.normalized;
}

class ShapeTest : public testing::TestWithParam<ShapeCase>
{
protected:
  void SetUp() override
  {
    // Any name other than the three tested here builds a frequency parameter, so a misspelt shape
    // would run as "exp".
    const ShapeCase& c = GetParam();
    const std::string shape = c.shape;
    if (shape == "linear")
      param.InitDouble("p", c.min, c.min, c.max, 0.001);
    else if (shape == "pow4")
      param.InitDouble("p", c.min, c.min, c.max, 0.001, "s", 0, "", IParam::ShapePowCurve(4.));
    else if (shape == "pow0.5")
      param.InitDouble("p", c.min, c.min, c.max, 0.1, "dB", 0, "", IParam::ShapePowCurve(0.5));
    else
      param.InitFrequency("p", c.min, c.min, c.max);
  }
  IParam param;
};

TEST_P(ShapeTest, FromNormalizedMatchesTheShapeAndRoundTrips)
{
  const ShapeCase& c = GetParam();
  const double plain = param.FromNormalized(c.normalized);
  // The tolerance grows with the value but never drops below 1e-9: for 20000 it is 2e-5.
  EXPECT_NEAR(plain, c.plain, 1e-9 * std::max(1., std::fabs(c.plain)));
  // The round trip returns the position actually used: finite input is clamped, while non-finite
  // input, even plus infinity, counts as 0.
  const double n = std::isfinite(c.normalized) ? std::clamp(c.normalized, 0., 1.) : 0.;
  EXPECT_NEAR(param.ToNormalized(plain), n, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(
  Shapes, ShapeTest,
  testing::Values(ShapeCase{"linear", -3., 3., 0., -3.}, ShapeCase{"linear", -3., 3., 0.5, 0.},
                  ShapeCase{"linear", -3., 3., 1., 3.}, ShapeCase{"linear", -3., 3., 0.25, -1.5},
                  ShapeCase{"linear", -3., 3., 1.5, 3.}, ShapeCase{"linear", -3., 3., -0.5, -3.},
                  ShapeCase{"linear", -3., 3., kNaNDouble, -3.}, ShapeCase{"linear", -3., 3., kInfDouble, -3.},
                  ShapeCase{"linear", -3., 3., -kInfDouble, -3.},
                  // min + (max - min) n^4
                  ShapeCase{"pow4", 0.001, 3., 0.5, 0.001 + 2.999 * 0.0625}, ShapeCase{"pow4", 0.001, 3., 1., 3.},
                  ShapeCase{"pow4", 0.001, 3., kNaNDouble, 0.001},
                  ShapeCase{"pow0.5", -70., 12., 0.25, -70. + 82. * 0.5},
                  // min (max / min)^n
                  ShapeCase{"exp", 20., 20000., 0.5, 20. * std::sqrt(1000.)}, ShapeCase{"exp", 20., 20000., 0., 20.},
                  ShapeCase{"exp", 20., 20000., 1., 20000.}, ShapeCase{"exp", 20., 20000., kInfDouble, 20.}));

TEST(IParamTest, ToNormalizedClampsAndNeverReturnsNonFinite)
{
  IParam param;
  param.InitFrequency("Cutoff", 20000., 20., 20000., 0.1);
  EXPECT_EQ(param.ToNormalized(kNaNDouble), 0.);
  // Here plus infinity goes to the top, unlike in FromNormalized, where it gives the minimum.
  EXPECT_EQ(param.ToNormalized(kInfDouble), 1.);
  EXPECT_EQ(param.ToNormalized(-kInfDouble), 0.);
  EXPECT_EQ(param.ToNormalized(5.), 0.);
  EXPECT_EQ(param.ToNormalized(1e9), 1.);
}

TEST(IParamTest, ConstrainHandlesStepsRangeAndNonFiniteValues)
{
  struct Case
  {
    double in, out;
  };
  IParam speedDivision;
  speedDivision.InitInt("Speed Division", 0, -13, 13);
  // Halves round up here, 2.5 to 3. NaN becomes the default, while infinities go to the nearer end
  // of the range.
  for (const Case& c : {Case{2.4, 2.}, Case{2.5, 3.}, Case{-2.6, -3.}, Case{99., 13.}, Case{-99., -13.},
                        Case{kNaNDouble, 0.}, Case{kInfDouble, 13.}, Case{-kInfDouble, -13.}})
    EXPECT_EQ(speedDivision.Constrain(c.in), c.out) << c.in;

  // A stepped parameter whose minimum is not a multiple of its step counts steps from the minimum.
  IParam offGrid;
  // The grid is 0.25, 0.75, 1.25, 1.75, 2.25. For 0.6, (0.6 - 0.25) / 0.5 = 0.7 rounds to one
  // step, giving 0.75. NaN takes the default 1, which is itself off the grid: 1.5 steps round to
  // 2, giving 1.25.
  offGrid.InitDouble("x", 1., 0.25, 2.25, 0.5, "", IParam::kFlagStepped);
  for (const Case& c : {Case{0.3, 0.25}, Case{0.6, 0.75}, Case{2.2, 2.25}, Case{kNaNDouble, 1.25}})
    EXPECT_DOUBLE_EQ(offGrid.Constrain(c.in), c.out) << c.in;

  // Continuous doubles keep their value inside the range.
  IParam size;
  size.InitDouble("Size", 0.05, 0.001, 1.5, 0.001, "s");
  // Without the stepped flag the step of 0.001 does not round the value.
  EXPECT_DOUBLE_EQ(size.Constrain(0.12345), 0.12345);
  EXPECT_EQ(size.Constrain(kNaNDouble), 0.05);
  EXPECT_EQ(size.Constrain(-kInfDouble), 0.001);
}

TEST(IParamTest, SetAlwaysConstrainsSoNonFiniteValuesNeverPass)
{
  IParam param;
  param.InitGain("Level", 0., -70., 12., 0.1);
  // 1e300 is finite but far outside the range, so it tests clamping and not only the non-finite
  // check.
  for (double v : {kNaNDouble, kInfDouble, -kInfDouble, 1e300})
  {
    param.Set(v);
    EXPECT_TRUE(std::isfinite(param.Value()));
    param.SetNormalized(v);
    EXPECT_TRUE(std::isfinite(param.Value()));
  }
  param.Set(kNaNDouble);
  // The two setters treat NaN differently: Set falls back to the default, 0, while SetNormalized
  // takes it as position 0, the minimum of -70.
  EXPECT_EQ(param.Value(), 0.);
  param.SetNormalized(kNaNDouble);
  EXPECT_EQ(param.Value(), -70.);
}

TEST(IParamTest, InitialisersSetKindsFlagsAndUnits)
{
  IParam window, play, cutoff, gain, input;
  window.InitEnum("V1 Window", 0, {"Hanning", "Gaussian", "Trapezoid"});
  play.InitBool("V1 Play", false);
  cutoff.InitFrequency("V1 Cutoff", 20000., 20., 20000., 0.1);
  gain.InitGain("V1 GrainLvl", 0., -70., 12., 0.1);
  input.InitEnum("Input", 0, {"File", "Live"}, IParam::kFlagMeta);

  EXPECT_EQ(window.Type(), IParam::kTypeEnum);
  EXPECT_TRUE(window.GetStepped());
  // Enum values are indices from 0, so three texts end at 2.
  EXPECT_EQ(window.GetMax(), 2.);
  EXPECT_EQ(play.Type(), IParam::kTypeBool);
  EXPECT_EQ(cutoff.Unit(), IParam::kUnitFrequency);
  EXPECT_EQ(cutoff.GetLabel(), "Hz");
  EXPECT_TRUE(std::holds_alternative<IParam::ShapeExp>(cutoff.GetShape()));
  EXPECT_EQ(gain.Unit(), IParam::kUnitDB);
  EXPECT_EQ(gain.GetLabel(), "dB");
  EXPECT_TRUE(input.GetMeta());
  EXPECT_FALSE(window.GetMeta());
  EXPECT_TRUE(window.GetCanAutomate());
  EXPECT_EQ(cutoff.Value(), 20000.);
  EXPECT_EQ(cutoff.GetNameForHost(), "V1 Cutoff");
}

TEST(IParamTest, DefaultDisplayTexts)
{
  IParam window, play, steps, pitch, size, cutoff;
  window.InitEnum("Window", 1, {"Hanning", "Gaussian"});
  play.InitBool("Play", true);
  steps.InitInt("ESteps", 8, 1, 32);
  pitch.InitDouble("Pitch", 0., -24., 24., 0.1, "st");
  size.InitDouble("Size", 0.05, 0.001, 1.5, 0.001, "s");
  cutoff.InitFrequency("Cutoff", 20000., 20., 20000., 0.1);

  EXPECT_EQ(window.GetDisplayText(window.Value()), "Gaussian");
  EXPECT_EQ(play.GetDisplayText(0.), "off");
  EXPECT_EQ(play.GetDisplayText(1.), "on");
  EXPECT_EQ(steps.GetDisplayText(12.), "12");
  // Rounded to one decimal this would be "-0.0"; the sign must not be shown on a zero.
  EXPECT_EQ(pitch.GetDisplayText(-0.01), "0.0");
  EXPECT_EQ(pitch.GetDisplayTextWithLabel(-12.), "-12.0 st");
  // The decimals match the step: three for 0.001, one for 0.1.
  EXPECT_EQ(size.GetDisplayTextWithLabel(0.05), "0.050 s");
  EXPECT_EQ(cutoff.GetDisplayTextWithLabel(440.), "440.0 Hz");
  // NaN is shown as the default value.
  EXPECT_EQ(steps.GetDisplayText(kNaNDouble), "8");
}

TEST(IParamTest, TextFromTheHostBecomesAConstrainedValue)
{
  IParam window, cutoff, steps;
  window.InitEnum("Window", 0, {"Hanning", "Gaussian"});
  cutoff.InitFrequency("Cutoff", 20000., 20., 20000., 0.1);
  steps.InitInt("ESteps", 8, 1, 32);
  EXPECT_EQ(window.StringToValue("Gaussian"), 1.);
  // A number is accepted as well as a text, and is read as the index.
  EXPECT_EQ(window.StringToValue("1"), 1.);
  // Surrounding spaces and the parameter's own unit are ignored.
  EXPECT_EQ(cutoff.StringToValue(" 440 Hz "), 440.);
  // Readable numbers are constrained like any other value: this one stops at the maximum, and 12.6
  // below rounds to a whole step.
  EXPECT_EQ(cutoff.StringToValue("1e9"), 20000.);
  EXPECT_EQ(steps.StringToValue("12.6"), 13.);
  // Common number parsers accept "nan" and "inf", so these need rejecting explicitly. "440 kHz"
  // must fail too, since reading it as 440 would be wrong by a factor of 1000.
  for (const char* bad : {"", "Sine", "nan", "inf", "-inf", "440 kHz", "Hz"})
    EXPECT_FALSE(cutoff.StringToValue(bad).has_value()) << bad;
}
}  // namespace
