// Parameter registration by kind, and the tempo-sync twin rule.
#include "core/ParamRegistration.h"

#include "params/ParamTable.h"

using iplug::IParam;

// Fills the framework's parameters from the table and redirects a base index to its tempo-synced
// twin. Registration needs the parameter objects to exist already; each row's kind picks the
// initialiser and so which of the row's fields count. The lookup caches nothing: it reads the
// toggle's current value, so registration must come first and answers can change between calls.
void RegisterParams(iplug::IPluginBase& plug, bool effectEdition)
{
  for (int i = 0; i < kNumParams; ++i)
  {
    const ParamInfo& paramInfo = GetParamInfo(i, effectEdition);
    IParam& param = *plug.GetParam(i);
    const int flags = paramInfo.meta ? IParam::kFlagMeta : IParam::kFlagsNone;
    const char* name = paramInfo.name.c_str();
    switch (paramInfo.kind)
    {
      case EParamKind::Double:
      {
        // An exponent of zero or below means linear. With exponent 2 and a range of 0 to 100,
        // normalised 0.5 gives 25.
        const IParam::Shape shape = paramInfo.shapeExponent > 0.
                                      ? IParam::Shape(IParam::ShapePowCurve(paramInfo.shapeExponent))
                                      : IParam::Shape(IParam::ShapeLinear());
        param.InitDouble(name, paramInfo.defaultValue, paramInfo.minValue, paramInfo.maxValue, paramInfo.step,
                         paramInfo.label.c_str(), flags, "", shape,
                         paramInfo.decibelUnit ? IParam::kUnitDB : IParam::kUnitCustom);
        break;
      }
      case EParamKind::Enum:
        param.InitEnum(name, static_cast<int>(paramInfo.defaultValue), paramInfo.enumTexts, flags);
        break;
      case EParamKind::Int:
        param.InitInt(name, static_cast<int>(paramInfo.defaultValue), static_cast<int>(paramInfo.minValue),
                      static_cast<int>(paramInfo.maxValue), paramInfo.label.c_str(), flags);
        break;
      case EParamKind::Bool:
        // Exactly two texts replace "off" and "on", the off text first; any other count keeps the
        // defaults.
        param.InitBool(name, paramInfo.defaultValue > 0.5, paramInfo.label.c_str(), flags, "",
                       paramInfo.enumTexts.size() == 2 ? paramInfo.enumTexts[0].c_str() : "off",
                       paramInfo.enumTexts.size() == 2 ? paramInfo.enumTexts[1].c_str() : "on");
        break;
      case EParamKind::Gain:
        param.InitGain(name, paramInfo.defaultValue, paramInfo.minValue, paramInfo.maxValue, paramInfo.step, flags);
        break;
      case EParamKind::Frequency:
        param.InitFrequency(name, paramInfo.defaultValue, paramInfo.minValue, paramInfo.maxValue, paramInfo.step,
                            flags);
        break;
    }
  }
}

int GetTempoSyncedParam(int paramIdx, const iplug::IPluginBase& plug)
{
  // The first row whose base matches decides, even with its toggle off; an index that is no row's
  // base falls through unchanged.
  for (const auto& [base, syncToggle, synced] : kTempoSyncTwins)
  {
    if (base == paramIdx)
      return plug.GetParam(syncToggle)->Value() >= 0.5 ? synced : paramIdx;
  }
  return paramIdx;
}
