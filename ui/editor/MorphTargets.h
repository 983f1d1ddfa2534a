// The morph targets in the morph settings popup's order: the layer-1 parameter each one moves, and how much of that
// parameter fills its morph ring (the knob's second ring, what the macro and the Morph LFO add).
#pragma once

#include "core/DisplaySnapshot.h"
#include "params/EParams.h"

#include <array>

namespace TessaloomUI
{
struct MorphTarget
{
  int param;
  float ringScale;
};

inline constexpr std::array<MorphTarget, DisplaySnapshot::kMacroTargets> kMorphTargets{{
  {kV1Jitter, 0.5f},
  {kV1Spread, 1.0f},
  {kV1PitchRandom, 1.0f},
  {kV1DynProb, 1.0f},
  {kV1DynRange, 1.0f},
  {kV1ReverseProb, 1.0f},
  {kV1ScanRate, 5.0f},
  {kV1ScanDepth, 0.5f},
  {kV1Density, 512.0f},
}};
}  // namespace TessaloomUI
