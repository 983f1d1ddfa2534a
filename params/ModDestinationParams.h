// The parameter each modulation destination moves, by destination id (the order of
// engine/modulation/ModDestinations.h): the plug-in re-applies it when its modulation ends, the editor draws the
// modulation on its control. Readers that know the destination ids check the count against theirs.
#pragma once

#include "params/EParams.h"

#include <array>
#include <cstddef>

inline constexpr std::size_t kModDestinationParamCount = 46;

// The tables keep one row per picker group.
// clang-format off
// A layer parameter by its layer-1 index (layer 2 adds kLayer2ParamOffset), or -1 for a global destination.
inline constexpr std::array<int, kModDestinationParamCount> kModDestinationLayerParam{
  kV1Position, kV1Speed, kV1Pitch, kV1Size, kV1Density,  // grain
  kV1Tilt, kV1Curve, kV1MorphAmount, kV1MorphRate,  // window
  kV1FilterCutoff, kV1FilterResonance,  // filter
  kV1ResStruct, kV1ResBright, kV1ResDamp, kV1ResPos, kV1ResMix, kV1ResNote,  // resonator
  kV1GrainLevel, kV1Pan, kV1Spread,  // level, pan, spread
  -1, -1,  // master filter
  -1, -1, -1, -1,  // effects
  kV1FormantShift, kV1SpectralTilt, kV1FrzBlend, kV1SpecChar, kV1SpecFocus, kV1SpecFreeze, kV1FPBlend, kV1Partials,
  kV1PeakLock, kV1XMod, kV1Scan,  // spectral
  -1, -1, -1,  // voice interaction
  -1, -1, -1, -1, -1, -1,  // compressor
};

// A global parameter, or -1 for a layer destination.
inline constexpr std::array<int, kModDestinationParamCount> kModDestinationGlobalParam{
  -1, -1, -1, -1, -1,  // grain
  -1, -1, -1, -1,  // window
  -1, -1,  // filter
  -1, -1, -1, -1, -1, -1,  // resonator
  -1, -1, -1,  // level, pan, spread
  kMasterFilterCutoff, kMasterFilterResonance,  // master filter
  kDelayMix, kReverbMix, kReverbSize, kReverbFreeze,  // effects
  -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,  // spectral
  kVIFollow, kVocodeAmount, kVIDuck,  // voice interaction
  kCompThreshold, kCompRatio, kCompAttack, kCompRelease, kCompMakeup, kCompMix,  // compressor
};
// clang-format on

// The layer parameter of a destination, or -1 (also for an id outside the table); the same for the global one.
constexpr int ModDestinationLayerParam(int destination)
{
  return destination >= 0 && static_cast<std::size_t>(destination) < kModDestinationParamCount
           ? kModDestinationLayerParam[static_cast<std::size_t>(destination)]
           : -1;
}
constexpr int ModDestinationGlobalParam(int destination)
{
  return destination >= 0 && static_cast<std::size_t>(destination) < kModDestinationParamCount
           ? kModDestinationGlobalParam[static_cast<std::size_t>(destination)]
           : -1;
}

namespace ModDestinationParamChecks
{
constexpr bool EveryDestinationMovesOneParameter()
{
  for (std::size_t i = 0; i < kModDestinationParamCount; ++i)
  {
    const int layer = kModDestinationLayerParam[i];
    const int global = kModDestinationGlobalParam[i];
    if ((layer >= 0) == (global >= 0) || layer >= kLayer2ParamOffset ||
        (global >= 0 && global < 2 * kLayer2ParamOffset))
      return false;
  }
  return true;
}
static_assert(EveryDestinationMovesOneParameter(),
              "each destination moves exactly one parameter: a layer-1 one or a global one");
}  // namespace ModDestinationParamChecks
