// Parameter rules: initialisers, constrain, normalise through the shape, default display text.
#include "platform/iplug/IParam.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace iplug
{
namespace
{
// Gives each parameter its type, range, step and shape, and converts between plain values,
// normalised values and text. The public initialisers all end in Init, which has to run before the
// conversions mean anything. ToNormalized and FromNormalized apply the same shape in opposite
// directions, while Constrain is the one place that rounds to steps. Text goes out through
// GetDisplayText and comes back through StringToValue, and both finish with or start from a
// constrained value.
int PrecisionOfStep(double step)
{
  if (!(step > 0.) || !std::isfinite(step))
    return 2;
  double scaled = step;
  for (int digits = 0; digits < 6; ++digits, scaled *= 10.)
  {
    // The tolerance grows with the number to absorb floating-point error. A step of 0.25 fails as
    // 0.25 and 2.5 and passes as 25, giving two decimals.
    if (std::fabs(scaled - std::round(scaled)) < 1e-7 * std::max(1., scaled))
      return digits;
  }
  return 6;
}

double Clamp01(double n) { return std::clamp(n, 0., 1.); }
}  // namespace

void IParam::Init(EParamType type, const char* name, double defaultVal, double minVal, double maxVal, double step,
                  const char* label, int flags, const Shape& shape, EParamUnit unit)
{
  // The range must be finite and ordered, since std::clamp in Constrain relies on it; with NDEBUG
  // defined nothing checks this.
  assert(std::isfinite(minVal) && std::isfinite(maxVal) && minVal <= maxVal);
  mType = type;
  mName = name ? name : "";
  mLabel = label ? label : "";
  mUnit = unit;
  mShape = shape;
  mMin = minVal;
  mMax = maxVal;
  mStep = (step > 0. && std::isfinite(step)) ? step : 0.;
  mFlags = flags;
  mDisplayPrecision = type == kTypeDouble ? PrecisionOfStep(mStep) : 0;
  // The default itself obeys the rules; a NaN default falls back to the minimum.
  mDefault = minVal;
  // Constrain reads the range and step, so they must be set by now; a default of 12 in 0..10 is
  // stored as 10.
  mDefault = Constrain(defaultVal);
  mValue.store(mDefault, std::memory_order_relaxed);
}

void IParam::InitDouble(const char* name, double defaultVal, double minVal, double maxVal, double step,
                        const char* label, int flags, const char* /*group*/, const Shape& shape, EParamUnit unit)
{
  mDisplayTexts.clear();
  Init(kTypeDouble, name, defaultVal, minVal, maxVal, step, label, flags, shape, unit);
}

void IParam::InitEnum(const char* name, int defaultVal, const std::vector<std::string>& texts, int flags,
                      const char* /*group*/)
{
  assert(!texts.empty());
  mDisplayTexts = texts;
  // Values are indices into the texts, so three texts give 0..2; for an empty list size() - 1
  // would wrap around.
  const double maxVal = texts.empty() ? 0. : static_cast<double>(texts.size() - 1);
  Init(kTypeEnum, name, defaultVal, 0., maxVal, 1., "", flags | kFlagStepped, ShapeLinear(), kUnitCustom);
}

void IParam::InitInt(const char* name, int defaultVal, int minVal, int maxVal, const char* label, int flags,
                     const char* /*group*/)
{
  mDisplayTexts.clear();
  Init(kTypeInt, name, defaultVal, minVal, maxVal, 1., label, flags | kFlagStepped, ShapeLinear(), kUnitCustom);
}

void IParam::InitBool(const char* name, bool defaultVal, const char* label, int flags, const char* /*group*/,
                      const char* offText, const char* onText)
{
  mDisplayTexts = {offText ? offText : "off", onText ? onText : "on"};
  Init(kTypeBool, name, defaultVal ? 1. : 0., 0., 1., 1., label, flags | kFlagStepped, ShapeLinear(), kUnitCustom);
}

void IParam::InitGain(const char* name, double defaultVal, double minVal, double maxVal, double step, int flags,
                      const char* /*group*/)
{
  mDisplayTexts.clear();
  Init(kTypeDouble, name, defaultVal, minVal, maxVal, step, "dB", flags, ShapeLinear(), kUnitDB);
}

// The exponential shape takes effect only when minVal is above zero; otherwise UsesExpShape makes
// the conversions linear.
void IParam::InitFrequency(const char* name, double defaultVal, double minVal, double maxVal, double step, int flags,
                           const char* /*group*/)
{
  mDisplayTexts.clear();
  Init(kTypeDouble, name, defaultVal, minVal, maxVal, step, "Hz", flags, ShapeExp(), kUnitFrequency);
}

double IParam::Constrain(double plainValue) const
{
  if (std::isnan(plainValue))
    return mDefault;
  if (std::isinf(plainValue))
    return plainValue > 0. ? mMax : mMin;
  double v = plainValue;
  // Steps count from mMin, not from zero: with minimum 1 and step 2, 6.2 becomes 7. The clamp
  // comes after the rounding because the last step can overshoot: in 0..10 with step 4, 10 rounds
  // to 12 and returns to 10.
  if (GetStepped() && mStep > 0.)
    v = mMin + std::round((v - mMin) / mStep) * mStep;
  return std::clamp(v, mMin, mMax);
}

// The conversions divide by mMin and by log(mMax / mMin), so both must be nonzero and the ratio
// positive.
bool IParam::UsesExpShape() const { return std::holds_alternative<ShapeExp>(mShape) && mMin > 0. && mMax > mMin; }

double IParam::ToNormalized(double plainValue) const
{
  if (std::isnan(plainValue))
    return 0.;
  const double range = mMax - mMin;
  if (!(range > 0.))
    return 0.;
  // Clamping first keeps the power's base from being negative and the logarithm's argument
  // positive. In an exponential range of 20..20000, 200 maps to 1/3; with power exponent 2 over
  // 0..100, 25 maps to 0.5.
  const double v = std::clamp(plainValue, mMin, mMax);
  double n = (v - mMin) / range;
  if (const auto* pow = std::get_if<ShapePowCurve>(&mShape); pow && pow->mExponent > 0.)
    n = std::pow(n, 1. / pow->mExponent);
  else if (UsesExpShape())
    n = std::log(v / mMin) / std::log(mMax / mMin);
  return std::isfinite(n) ? Clamp01(n) : 0.;
}

// Does not round to steps: an integer range of 0..4 at 0.3 gives 1.2, and a caller that needs a
// whole step passes it through Constrain.
double IParam::FromNormalized(double normalizedValue) const
{
  const double n = std::isfinite(normalizedValue) ? Clamp01(normalizedValue) : 0.;
  double v;
  if (const auto* pow = std::get_if<ShapePowCurve>(&mShape); pow && pow->mExponent > 0.)
    v = mMin + (mMax - mMin) * std::pow(n, pow->mExponent);
  else if (UsesExpShape())
    v = mMin * std::pow(mMax / mMin, n);
  else
    v = mMin + (mMax - mMin) * n;
  // The power functions can land a hair outside the range at its ends, so the result is clamped
  // again.
  return std::isfinite(v) ? std::clamp(v, mMin, mMax) : mMin;
}

const std::string& IParam::GetDisplayTextAtIndex(int index) const
{
  // Static because the function returns a reference, which must outlive the call.
  static const std::string empty;
  if (index < 0 || index >= NDisplayTexts())
    return empty;
  return mDisplayTexts[static_cast<size_t>(index)];
}

std::string IParam::GetDisplayText(double plainValue) const
{
  const double v = Constrain(plainValue);
  if (!mDisplayTexts.empty())
    return GetDisplayTextAtIndex(static_cast<int>(std::lround(v - mMin)));

  char text[64];
  if (mType == kTypeInt || mType == kTypeBool || mType == kTypeEnum)
  {
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(std::llround(v)));
    return text;
  }
  std::snprintf(text, sizeof text, "%.*f", mDisplayPrecision, v);
  // "-0.00" reads as a sign error to a musician.
  if (text[0] == '-' && std::strtod(text, nullptr) == 0.)
    return text + 1;
  return text;
}

std::optional<double> IParam::StringToValue(std::string_view text) const
{
  const auto isSpace = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && isSpace(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back()))
    text.remove_suffix(1);
  // Texts are tried before numbers, so a text that looks like a number selects its own index. The
  // match is exact, case included, and the first of two equal texts wins.
  for (size_t i = 0; i < mDisplayTexts.size(); ++i)
  {
    if (text == mDisplayTexts[i])
      return Constrain(mMin + static_cast<double>(i));
  }
  // strtod needs a terminated string, which a string_view does not promise; rest points into this
  // copy.
  const std::string number(text);
  char* end = nullptr;
  const double value = std::strtod(number.c_str(), &end);
  // strtod also accepts "inf" and "nan", which are refused here; a finite number outside the range
  // is limited by Constrain instead.
  if (end == number.c_str() || !std::isfinite(value))
    return std::nullopt;
  std::string_view rest(end);
  while (!rest.empty() && isSpace(rest.front()))
    rest.remove_prefix(1);
  // With the label "dB", both "3.5" and "3.5 dB" pass, but "3.5 Hz" is refused.
  if (!rest.empty() && rest != mLabel)
    return std::nullopt;
  return Constrain(value);
}

std::string IParam::GetDisplayTextWithLabel(double plainValue) const
{
  std::string text = GetDisplayText(plainValue);
  if (!mLabel.empty())
    text += " " + mLabel;
  return text;
}
}  // namespace iplug
