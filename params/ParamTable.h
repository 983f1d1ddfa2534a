// Identity and metadata of every host parameter: names, kinds, ranges, steps, units, shapes and stable ids.
#pragma once

#include "params/EParams.h"

#include <string>
#include <vector>

enum class EParamKind
{
  Double,
  Enum,
  Int,
  Bool,
  Gain,
  Frequency
};

// Everything the plug-in needs to register one parameter with the framework. Values are plain (not normalised).
struct ParamInfo
{
  std::string name;  // display name as the host shows it ("V1 Position", "Mod1 Rate", "Mod1 Step 0")
  EParamKind kind;
  double defaultValue, minValue, maxValue, step;  // enum: 0..n-1 step 1; bool: 0..1 step 1
  std::string label;  // unit label; empty for enum/int/bool, "dB" for gain, "Hz" for frequency
  double shapeExponent;  // 0: linear (exponential for the Frequency kind); > 0: power-curve exponent
  std::vector<std::string> enumTexts;  // Enum: one text per value; Bool: {"off", "on"}; otherwise empty
  bool meta;  // a change of this parameter may move others (only kInputMode)
  bool decibelUnit;  // Gain kind and the two layer trims (doubles with a dB unit)
  std::string stringId;  // stable id under which controller bindings are stored; empty where there is none
};

// Any thread; the tables are built once on first use and never change. index must be 0..kNumParams-1.
// The effect edition differs only in kDryWet's default (0.5 instead of 1).
const ParamInfo& GetParamInfo(int index, bool effectEdition = false);

// {base parameter, sync toggle, synced parameter}: a controller naming the base really addresses the synced
// parameter while the toggle is on (at 0.5 or more).
inline constexpr int kTempoSyncTwins[6][3] = {
  {kV1Size, kV1SizeSync, kV1SizeDivision},          {kV1Density, kV1DensitySync, kV1DensityDivision},
  {kV1Speed, kV1SpeedSync, kV1SpeedDivision},       {kV2Size, kV2SizeSync, kV2SizeDivision},
  {kV2Density, kV2DensitySync, kV2DensityDivision}, {kV2Speed, kV2SpeedSync, kV2SpeedDivision},
};
static_assert(sizeof(kTempoSyncTwins[0][0]) == 4, "twin entries are 32-bit integers");

// True for the synced (division) parameter of a twin: it moves in whole steps.
constexpr bool IsTempoSyncDivision(int param)
{
  for (const auto& row : kTempoSyncTwins)
    if (row[2] == param)
      return true;
  return false;
}
