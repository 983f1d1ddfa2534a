// Pitch modes, scales and keys: the quantisers, pitch variation lists and picks, and the pitch probability.
#pragma once

#include <array>
#include <cstdint>

enum EPitchMode : int32_t
{
  kPitchOctaves = 0,
  kPitchOctFifths,
  kPitchScale,
  kPitchFree,
  kPitchChromatic
};

enum EVarDirection : int32_t
{
  kVarBoth = 0,
  kVarUp,
  kVarDown
};

constexpr int32_t kNumScales = 12;
constexpr int32_t kMaxScaleIntervals = 12;
constexpr int32_t kMaxPitchVariations = 128;

using ScaleIntervals = std::array<int32_t, kMaxScaleIntervals>;
using PitchVariationList = std::array<float, kMaxPitchVariations>;

// The scale's intervals in semitones above its root; any index outside 0..11 gives the Major scale.
int32_t GetScaleIntervals(int32_t scale, ScaleIntervals& intervals);

// Semitones x snapped by the pitch mode, never leaving -24..24 (Free returns x, Chromatic rounds it).
float QuantizePitchToScale(float semitones, int32_t mode, int32_t scale);
// Absolute note: rounded note a plus offset b snapped into the key (ties go to the lower note).
float QuantizePitchToKey(float note, float offset, int32_t mode, int32_t scale, int32_t key);
// Absolute note: a + b snapped into the key without rounding a (ties go to the higher note).
float QuantizePitchToKeyOffset(float note, float offset, int32_t mode, int32_t scale, int32_t key);
// Absolute note nearest to a + b in the key whose ratio to a, times ratioFactor, stays within 0.125..8.
float QuantizePitchInRange(float note, float offset, int32_t scale, int32_t key, float ratioFactor);

// Variation intervals of the mode over 1..3 octaves, upwards and/or downwards; returns the count.
int32_t BuildPitchVariationOffsets(int32_t mode, int32_t scale, int32_t octaves, bool up, bool down,
                                   PitchVariationList& offsets);

// The grain voice's generator: state × 1664525 + 1013904223; the new state scaled by 2^-32 (0..1, 1 possible).
float NextRandom(uint32_t& state);

// A random variation interval in semitones (0 when the settings give none); draws at most once.
float PickPitchVariation(int32_t varMode, int32_t varRange, int32_t varDirection, int32_t varScale, uint32_t& rngState);

// Error diffusion: varies exactly a fraction p of successive grains, evenly spread, without a random draw.
bool AdvancePitchProbability(float& accumulator, float probability);

// The key of a layer as a pitch class 0..11, or -1: "Off", "C".."B", or "Auto" with the detected key.
int32_t ResolveKey(int32_t keyParameter, int32_t detectedKey);
