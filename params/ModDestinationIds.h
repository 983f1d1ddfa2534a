// The modulation destinations' ids and their count: plain constants that the engine's destination table, the
// parameter each destination moves, the display snapshot and the editor all count by.
#pragma once

#include <cstdint>

// Only the standard library may be included here: the engine and the editor's panels reach this header too.

// Destination ids, in the order of the destination table and the modulation picker. Presets and lanes store them
// by number, so a new destination goes at the end.
enum EModDestination : int32_t
{
  kModPosition = 0,
  kModSpeed,
  kModPitch,
  kModSize,
  kModDensity,
  kModTilt,
  kModCurve,
  kModMorphAmount,
  kModMorphRate,
  kModCutoff,
  kModResonance,
  kModResChord,
  kModResBrightness,
  kModResDamping,
  kModResScatter,
  kModResMix,
  kModResNote,
  kModLevel,
  kModPan,
  kModSpread,
  kModMasterCutoff,
  kModMasterResonance,
  kModDelayMix,
  kModReverbMix,
  kModReverbSize,
  kModReverbFreeze,
  kModTranspose,
  kModSpectralTilt,
  kModFreezeBlend,
  kModClarity,
  kModFocus,
  kModFreeze,
  kModFormantMix,
  kModPartials,
  kModPeakLock,
  kModCrossModLegacy,
  kModScan,
  kModFollow,
  kModVocode,
  kModDuck,
  kModCompThreshold,
  kModCompRatio,
  kModCompAttack,
  kModCompRelease,
  kModCompMakeup,
  kModCompMix,
};

inline constexpr int32_t kModDestinationCount = kModCompMix + 1;
inline constexpr int32_t kNoModDestination = -1;

// The activity and restore masks keep one bit per destination in 64 bits.
static_assert(kModDestinationCount <= 64);
