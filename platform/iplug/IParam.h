// One plug-in parameter: metadata, shape, constrain and normalise rules, and the atomic plain value.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace iplug
{
class IParam
{
public:
  enum EParamType
  {
    kTypeNone,
    kTypeBool,
    kTypeInt,
    kTypeEnum,
    kTypeDouble,
  };

  enum EParamUnit
  {
    kUnitCustom,
    kUnitDB,
    kUnitFrequency,
  };

  enum EFlags
  {
    kFlagsNone = 0,
    kFlagCannotAutomate = 1 << 0,
    kFlagStepped = 1 << 1,
    kFlagMeta = 1 << 2,
  };

  // Maps normalised 0..1 to the plain range. Linear; power curve min + (max - min) * n^e; exponential
  // min * (max / min)^n (which needs a positive range, so it acts linear otherwise).
  struct ShapeLinear
  {
  };
  struct ShapePowCurve
  {
    explicit ShapePowCurve(double exponent) : mExponent(exponent) {}
    double mExponent;
  };
  struct ShapeExp
  {
  };
  using Shape = std::variant<ShapeLinear, ShapePowCurve, ShapeExp>;

  IParam() = default;
  IParam(const IParam&) = delete;
  IParam& operator=(const IParam&) = delete;

  // Initialisers; each replaces every property of the parameter and sets its value to the default. `group` keeps its
  // usual place in the argument list; nothing shows parameter groups, so it is ignored.
  void InitDouble(const char* name, double defaultVal, double minVal, double maxVal, double step,
                  const char* label = "", int flags = kFlagsNone, const char* group = "",
                  const Shape& shape = ShapeLinear(), EParamUnit unit = kUnitCustom);
  void InitEnum(const char* name, int defaultVal, const std::vector<std::string>& texts, int flags = kFlagsNone,
                const char* group = "");
  void InitInt(const char* name, int defaultVal, int minVal, int maxVal, const char* label = "", int flags = kFlagsNone,
               const char* group = "");
  void InitBool(const char* name, bool defaultVal, const char* label = "", int flags = kFlagsNone,
                const char* group = "", const char* offText = "off", const char* onText = "on");
  void InitGain(const char* name, double defaultVal = 0., double minVal = -70., double maxVal = 24., double step = 0.5,
                int flags = kFlagsNone, const char* group = "");
  void InitFrequency(const char* name, double defaultVal = 1000., double minVal = 0.1, double maxVal = 10000.,
                     double step = 0.1, int flags = kFlagsNone, const char* group = "");

  // Any thread. Set always constrains, so the stored value is finite and inside the range.
  double Value() const { return mValue.load(std::memory_order_relaxed); }
  void Set(double plainValue) { mValue.store(Constrain(plainValue), std::memory_order_relaxed); }
  void SetNormalized(double normalizedValue) { Set(FromNormalized(normalizedValue)); }
  double GetNormalized() const { return ToNormalized(Value()); }
  void SetToDefault() { Set(mDefault); }

  // NaN becomes the default, +inf the maximum, -inf the minimum; stepped parameters round to the nearest step
  // counted from the minimum; the result lies inside min..max.
  double Constrain(double plainValue) const;
  // Plain -> 0..1 and back through the shape; out-of-range input is clamped, non-finite input counts as 0 (the
  // minimum) on the normalised side.
  double ToNormalized(double plainValue) const;
  double FromNormalized(double normalizedValue) const;

  // Framework default text: enum and bool texts, else the number with the step's precision.
  std::string GetDisplayText(double plainValue) const;
  // The same followed by a space and the label, when there is a label.
  std::string GetDisplayTextWithLabel(double plainValue) const;
  const std::string& GetDisplayTextAtIndex(int index) const;
  // Text typed into a host's field: a display text (enum, bool), else a finite number optionally followed by the
  // label. The constrained plain value, or nothing when the text names no value.
  std::optional<double> StringToValue(std::string_view text) const;
  int NDisplayTexts() const { return static_cast<int>(mDisplayTexts.size()); }

  const std::string& GetName() const { return mName; }
  const std::string& GetNameForHost() const { return mName; }
  const std::string& GetLabel() const { return mLabel; }
  EParamType Type() const { return mType; }
  EParamUnit Unit() const { return mUnit; }
  const Shape& GetShape() const { return mShape; }
  double GetDefault() const { return mDefault; }
  double GetDefaultNormalized() const { return ToNormalized(mDefault); }
  double GetMin() const { return mMin; }
  double GetMax() const { return mMax; }
  double GetRange() const { return mMax - mMin; }
  double GetStep() const { return mStep; }
  bool GetStepped() const { return (mFlags & kFlagStepped) != 0; }
  bool GetMeta() const { return (mFlags & kFlagMeta) != 0; }
  bool GetCanAutomate() const { return (mFlags & kFlagCannotAutomate) == 0; }

private:
  void Init(EParamType type, const char* name, double defaultVal, double minVal, double maxVal, double step,
            const char* label, int flags, const Shape& shape, EParamUnit unit);
  bool UsesExpShape() const;

  std::string mName;
  std::string mLabel;
  std::vector<std::string> mDisplayTexts;
  EParamType mType = kTypeNone;
  EParamUnit mUnit = kUnitCustom;
  Shape mShape = ShapeLinear();
  double mDefault = 0.;
  double mMin = 0.;
  double mMax = 1.;
  double mStep = 1.;
  int mFlags = kFlagsNone;
  int mDisplayPrecision = 0;
  std::atomic<double> mValue{0.};
};
}  // namespace iplug
