// The modulation destinations' labels and picker groups, shared by the engine and the panels.
#pragma once

#include "params/ModDestinationIds.h"

#include <array>
#include <cstdint>

// Only the standard library and the plain destination ids may be included here: the editor's panels include this
// header too.

struct ModDestinationInfo
{
  int32_t id;
  const char* label;
  const char* group;
};

// Groups are contiguous and appear in picker order.
inline constexpr std::array<ModDestinationInfo, kModDestinationCount> kModDestinations{{
  {kModPosition, "Position", "Grain"},
  {kModSpeed, "Speed", "Grain"},
  {kModPitch, "Pitch", "Grain"},
  {kModSize, "Size", "Grain"},
  {kModDensity, "Density", "Grain"},
  {kModTilt, "Tilt", "Window"},
  {kModCurve, "Curve", "Window"},
  {kModMorphAmount, "Morph Amt", "Window"},
  {kModMorphRate, "Morph Rate", "Window"},
  {kModCutoff, "Cutoff", "Filter"},
  {kModResonance, "Resonance", "Filter"},
  {kModResChord, "Chord", "Resonator"},
  {kModResBrightness, "Brightness", "Resonator"},
  {kModResDamping, "Damping", "Resonator"},
  {kModResScatter, "Scatter", "Resonator"},
  {kModResMix, "Mix", "Resonator"},
  {kModResNote, "Note", "Resonator"},
  {kModLevel, "Level", "Amplitude"},
  {kModPan, "Pan", "Amplitude"},
  {kModSpread, "Spread", "Amplitude"},
  {kModMasterCutoff, "M.Cutoff", "Master"},
  {kModMasterResonance, "M.Reso", "Master"},
  {kModDelayMix, "Delay Mix", "Effects"},
  {kModReverbMix, "Reverb Mix", "Effects"},
  {kModReverbSize, "Reverb Size", "Effects"},
  {kModReverbFreeze, "Rev Freeze", "Effects"},
  {kModTranspose, "Transpose", "Spectral"},
  {kModSpectralTilt, "Tilt", "Spectral"},
  {kModFreezeBlend, "Frz Blend", "Spectral"},
  {kModClarity, "Clarity", "Spectral"},
  {kModFocus, "Focus", "Spectral"},
  {kModFreeze, "Freeze", "Spectral"},
  {kModFormantMix, "Formant Mix", "Spectral"},
  {kModPartials, "Partials", "Spectral"},
  {kModPeakLock, "Peak Lock", "Spectral"},
  {kModCrossModLegacy, "Cross-Mod (legacy)", "Spectral"},
  {kModScan, "Scan", "Spectral"},
  {kModFollow, "Follow", "Voice FX"},
  {kModVocode, "Vocode", "Voice FX"},
  {kModDuck, "Duck", "Voice FX"},
  {kModCompThreshold, "Comp Thresh", "Compressor"},
  {kModCompRatio, "Comp Ratio", "Compressor"},
  {kModCompAttack, "Comp Attack", "Compressor"},
  {kModCompRelease, "Comp Release", "Compressor"},
  {kModCompMakeup, "Comp Makeup", "Compressor"},
  {kModCompMix, "Comp Mix", "Compressor"},
}};

// Destination and voice target (0 Both, 1 Voice 1, 2 Voice 2) in one picker id; callers keep both in range.
constexpr int32_t ModDestinationMenuId(int32_t destination, int32_t target) { return 3 * destination + target; }
