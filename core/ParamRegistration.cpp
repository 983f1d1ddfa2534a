// Parameter registration by kind, and the tempo-sync twin rule.
#include "core/ParamRegistration.h"

#include "core/ParamTable.h"
#include "core/TessaloomV2.h"

using iplug::IParam;

void RegisterParams(iplug::IPluginBase& plug, bool effectEdition)
{
  for (int i = 0; i < kNumParams; ++i)
  {
    const ParamSpec& spec = GetParamSpec(i, effectEdition);
    IParam& param = *plug.GetParam(i);
    const int flags = spec.meta ? IParam::kFlagMeta : IParam::kFlagsNone;
    const char* name = spec.name.c_str();
    switch (spec.kind)
    {
    case EParamKind::Double:
    {
      const IParam::Shape shape = spec.shapeExponent > 0. ? IParam::Shape(IParam::ShapePowCurve(spec.shapeExponent))
                                                          : IParam::Shape(IParam::ShapeLinear());
      param.InitDouble(name, spec.defaultValue, spec.minValue, spec.maxValue, spec.step, spec.label.c_str(), flags,
                       "", shape, spec.decibelUnit ? IParam::kUnitDB : IParam::kUnitCustom);
      break;
    }
    case EParamKind::Enum:
      param.InitEnum(name, static_cast<int>(spec.defaultValue), spec.enumTexts, flags);
      break;
    case EParamKind::Int:
      param.InitInt(name, static_cast<int>(spec.defaultValue), static_cast<int>(spec.minValue),
                    static_cast<int>(spec.maxValue), spec.label.c_str(), flags);
      break;
    case EParamKind::Bool:
      param.InitBool(name, spec.defaultValue > 0.5, spec.label.c_str(), flags, "",
                     spec.enumTexts.size() == 2 ? spec.enumTexts[0].c_str() : "off",
                     spec.enumTexts.size() == 2 ? spec.enumTexts[1].c_str() : "on");
      break;
    case EParamKind::Gain:
      param.InitGain(name, spec.defaultValue, spec.minValue, spec.maxValue, spec.step, flags);
      break;
    case EParamKind::Frequency:
      param.InitFrequency(name, spec.defaultValue, spec.minValue, spec.maxValue, spec.step, flags);
      break;
    }
  }
}

int GetTempoSyncedParam(int paramIdx, const TessaloomV2& plug)
{
  for (const auto& [base, syncToggle, synced] : kTempoSyncTwins)
  {
    if (base == paramIdx)
      return plug.GetParam(syncToggle)->Value() >= 0.5 ? synced : paramIdx;
  }
  return paramIdx;
}
