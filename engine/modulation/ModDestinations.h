// The 46 modulation destinations with their labels and picker groups, shared by the engine and the panels.
#pragma once

#include <array>
#include <cstdint>

// Only the standard library may be included here: the editor's panels include this header too.

struct ModDestinationInfo
{
  int32_t id;
  const char* label;
  const char* group;
};

inline constexpr int32_t kModDestinationCount = 46;
inline constexpr int32_t kNoModDestination = -1;

// Destination ids, in table order.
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

// Groups are contiguous and appear in picker order.
inline constexpr std::array<ModDestinationInfo, kModDestinationCount> kModDestinations{{
  {0, "Position", "Grain"},
  {1, "Speed", "Grain"},
  {2, "Pitch", "Grain"},
  {3, "Size", "Grain"},
  {4, "Density", "Grain"},
  {5, "Tilt", "Window"},
  {6, "Curve", "Window"},
  {7, "Morph Amt", "Window"},
  {8, "Morph Rate", "Window"},
  {9, "Cutoff", "Filter"},
  {10, "Resonance", "Filter"},
  {11, "Chord", "Resonator"},
  {12, "Brightness", "Resonator"},
  {13, "Damping", "Resonator"},
  {14, "Scatter", "Resonator"},
  {15, "Mix", "Resonator"},
  {16, "Note", "Resonator"},
  {17, "Level", "Amplitude"},
  {18, "Pan", "Amplitude"},
  {19, "Spread", "Amplitude"},
  {20, "M.Cutoff", "Master"},
  {21, "M.Reso", "Master"},
  {22, "Delay Mix", "Effects"},
  {23, "Reverb Mix", "Effects"},
  {24, "Reverb Size", "Effects"},
  {25, "Rev Freeze", "Effects"},
  {26, "Transpose", "Spectral"},
  {27, "Tilt", "Spectral"},
  {28, "Frz Blend", "Spectral"},
  {29, "Clarity", "Spectral"},
  {30, "Focus", "Spectral"},
  {31, "Freeze", "Spectral"},
  {32, "Formant Mix", "Spectral"},
  {33, "Partials", "Spectral"},
  {34, "Peak Lock", "Spectral"},
  {35, "Cross-Mod (legacy)", "Spectral"},
  {36, "Scan", "Spectral"},
  {37, "Follow", "Voice FX"},
  {38, "Vocode", "Voice FX"},
  {39, "Duck", "Voice FX"},
  {40, "Comp Thresh", "Compressor"},
  {41, "Comp Ratio", "Compressor"},
  {42, "Comp Attack", "Compressor"},
  {43, "Comp Release", "Compressor"},
  {44, "Comp Makeup", "Compressor"},
  {45, "Comp Mix", "Compressor"},
}};

// Destination and voice target (0 Both, 1 Voice 1, 2 Voice 2) in one picker id; callers keep both in range.
constexpr int32_t ModDestinationMenuId(int32_t destination, int32_t target) { return 3 * destination + target; }
