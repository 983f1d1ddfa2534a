// The parameter each modulation destination moves, one row per destination by its name: the plug-in re-applies it
// when its modulation ends, the editor draws the modulation on its control.
#pragma once

#include "params/EParams.h"
#include "params/ModDestinationIds.h"

#include <array>
#include <cstddef>
#include <cstdint>

// Whether a destination moves a field of each layer or one of the output chain and the voice interaction.
enum class ModParamScope : uint8_t
{
  Layer,  // the row names the layer-1 parameter; layer 2's is kLayer2ParamOffset higher
  Global,
};

struct ModDestinationParam
{
  EModDestination destination;
  int param;
  ModParamScope scope;
};

// In destination order; the checks below hold it complete and in order.
inline constexpr std::array<ModDestinationParam, kModDestinationCount> kModDestinationParams{{
  {kModPosition, kV1Position, ModParamScope::Layer},
  {kModSpeed, kV1Speed, ModParamScope::Layer},
  {kModPitch, kV1Pitch, ModParamScope::Layer},
  {kModSize, kV1Size, ModParamScope::Layer},
  {kModDensity, kV1Density, ModParamScope::Layer},
  {kModTilt, kV1Tilt, ModParamScope::Layer},
  {kModCurve, kV1Curve, ModParamScope::Layer},
  {kModMorphAmount, kV1MorphAmount, ModParamScope::Layer},
  {kModMorphRate, kV1MorphRate, ModParamScope::Layer},
  {kModCutoff, kV1FilterCutoff, ModParamScope::Layer},
  {kModResonance, kV1FilterResonance, ModParamScope::Layer},
  {kModResChord, kV1ResStruct, ModParamScope::Layer},
  {kModResBrightness, kV1ResBright, ModParamScope::Layer},
  {kModResDamping, kV1ResDamp, ModParamScope::Layer},
  {kModResScatter, kV1ResPos, ModParamScope::Layer},
  {kModResMix, kV1ResMix, ModParamScope::Layer},
  {kModResNote, kV1ResNote, ModParamScope::Layer},
  {kModLevel, kV1GrainLevel, ModParamScope::Layer},
  {kModPan, kV1Pan, ModParamScope::Layer},
  {kModSpread, kV1Spread, ModParamScope::Layer},
  {kModMasterCutoff, kMasterFilterCutoff, ModParamScope::Global},
  {kModMasterResonance, kMasterFilterResonance, ModParamScope::Global},
  {kModDelayMix, kDelayMix, ModParamScope::Global},
  {kModReverbMix, kReverbMix, ModParamScope::Global},
  {kModReverbSize, kReverbSize, ModParamScope::Global},
  {kModReverbFreeze, kReverbFreeze, ModParamScope::Global},
  {kModTranspose, kV1FormantShift, ModParamScope::Layer},
  {kModSpectralTilt, kV1SpectralTilt, ModParamScope::Layer},
  {kModFreezeBlend, kV1FrzBlend, ModParamScope::Layer},
  {kModClarity, kV1SpecChar, ModParamScope::Layer},
  {kModFocus, kV1SpecFocus, ModParamScope::Layer},
  {kModFreeze, kV1SpecFreeze, ModParamScope::Layer},
  {kModFormantMix, kV1FPBlend, ModParamScope::Layer},
  {kModPartials, kV1Partials, ModParamScope::Layer},
  {kModPeakLock, kV1PeakLock, ModParamScope::Layer},
  {kModCrossModLegacy, kV1XMod, ModParamScope::Layer},
  {kModScan, kV1Scan, ModParamScope::Layer},
  {kModFollow, kVIFollow, ModParamScope::Global},
  {kModVocode, kVocodeAmount, ModParamScope::Global},
  {kModDuck, kVIDuck, ModParamScope::Global},
  {kModCompThreshold, kCompThreshold, ModParamScope::Global},
  {kModCompRatio, kCompRatio, ModParamScope::Global},
  {kModCompAttack, kCompAttack, ModParamScope::Global},
  {kModCompRelease, kCompRelease, ModParamScope::Global},
  {kModCompMakeup, kCompMakeup, ModParamScope::Global},
  {kModCompMix, kCompMix, ModParamScope::Global},
}};

// The layer-1 parameter of a layer destination, or -1 (also for an id outside the table).
constexpr int ModDestinationLayerParam(int destination)
{
  if (destination < 0 || destination >= kModDestinationCount)
    return -1;
  const ModDestinationParam& row = kModDestinationParams[static_cast<std::size_t>(destination)];
  return row.scope == ModParamScope::Layer ? row.param : -1;
}

// The parameter of a global destination, or -1 (also for an id outside the table).
constexpr int ModDestinationGlobalParam(int destination)
{
  if (destination < 0 || destination >= kModDestinationCount)
    return -1;
  const ModDestinationParam& row = kModDestinationParams[static_cast<std::size_t>(destination)];
  return row.scope == ModParamScope::Global ? row.param : -1;
}

namespace ModDestinationParamChecks
{
// Row d names destination d, so a missing, doubled or moved row fails to compile.
constexpr bool RowsAreCompleteAndInOrder()
{
  for (std::size_t d = 0; d < kModDestinationParams.size(); ++d)
    if (kModDestinationParams[d].destination != static_cast<int32_t>(d))
      return false;
  return true;
}
static_assert(RowsAreCompleteAndInOrder(), "one row per destination, in destination order");

// A layer row names a parameter of layer 1's block (layer 2 repeats it), a global row one after both blocks.
constexpr bool ParamsLieInTheirScope()
{
  for (const ModDestinationParam& row : kModDestinationParams)
  {
    const bool inLayer1 = row.param >= 0 && row.param < kLayer2ParamOffset;
    const bool global = row.param >= 2 * kLayer2ParamOffset && row.param < kNumParams;
    if (row.scope == ModParamScope::Layer ? !inLayer1 : !global)
      return false;
  }
  return true;
}
static_assert(ParamsLieInTheirScope(), "a layer destination moves a layer-1 parameter, a global one a global one");
}  // namespace ModDestinationParamChecks
