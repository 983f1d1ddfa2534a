// Parameter registration by kind, and the tempo-sync twin rule.
#include "core/ParamRegistration.h"

#include "core/ParamTable.h"
#include "core/TessaloomV2.h"

using iplug::IParam;

void RegisterParams(iplug::IPluginBase& plug, bool effectEdition)
{
  for (int i = 0; i < kNumParams; ++i)
  {
    const ParamInfo& info = GetParamInfo(i, effectEdition);
    IParam& param = *plug.GetParam(i);
    const int flags = info.meta ? IParam::kFlagMeta : IParam::kFlagsNone;
    const char* name = info.name.c_str();
    switch (info.kind)
    {
    case EParamKind::Double:
    {
      const IParam::Shape shape = info.shapeExponent > 0. ? IParam::Shape(IParam::ShapePowCurve(info.shapeExponent))
                                                          : IParam::Shape(IParam::ShapeLinear());
      param.InitDouble(name, info.defaultValue, info.minValue, info.maxValue, info.step, info.label.c_str(), flags,
                       "", shape, info.decibelUnit ? IParam::kUnitDB : IParam::kUnitCustom);
      break;
    }
    case EParamKind::Enum:
      param.InitEnum(name, static_cast<int>(info.defaultValue), info.enumTexts, flags);
      break;
    case EParamKind::Int:
      param.InitInt(name, static_cast<int>(info.defaultValue), static_cast<int>(info.minValue),
                    static_cast<int>(info.maxValue), info.label.c_str(), flags);
      break;
    case EParamKind::Bool:
      param.InitBool(name, info.defaultValue > 0.5, info.label.c_str(), flags, "",
                     info.enumTexts.size() == 2 ? info.enumTexts[0].c_str() : "off",
                     info.enumTexts.size() == 2 ? info.enumTexts[1].c_str() : "on");
      break;
    case EParamKind::Gain:
      param.InitGain(name, info.defaultValue, info.minValue, info.maxValue, info.step, flags);
      break;
    case EParamKind::Frequency:
      param.InitFrequency(name, info.defaultValue, info.minValue, info.maxValue, info.step, flags);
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
