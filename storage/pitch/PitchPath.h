// The whole-sample stages of the pitch analysis: the note path through the hops' candidates, notes with a median
// pitch, their stable segments and the key.
#pragma once

#include "storage/pitch/PitchDetector.h"

#include <array>
#include <cstdint>
#include <vector>

// One hop's candidates (at most four, best first) and its sharpening weight (7 for short-frame candidates, else 0).
struct HopCandidates
{
  std::array<PitchCandidate, 4> candidates{};
  uint32_t count = 0;
  float weight = 0.0f;
};

// Path states 0..72 are the notes 24..96; state 73 is unvoiced.
inline constexpr int kPathNoteStates = 73;
inline constexpr int kPathStates = 74;
inline constexpr int kLowestPathNote = 24;

// The most likely note path (dynamic programming over the 74 states). Fills pitch and confidence per hop (0 where
// unvoiced) and the path state per hop (-1 where unvoiced).
void TrackPitchPath(const std::vector<HopCandidates>& hops, std::vector<float>& pitch, std::vector<float>& confidence,
                    std::vector<int32_t>& states);
// Runs of at least two hops on one path note become notes with the run's (upper) median pitch; everything else
// becomes unvoiced.
void SmoothPitchRuns(std::vector<float>& pitch, std::vector<float>& confidence, const std::vector<int32_t>& states,
                     std::vector<int32_t>& noteStart, std::vector<int32_t>& noteEnd);
// The longest part of each note whose hop energies stay within a factor of 1.44, kept when it spans at least
// eight periods and 80 ms.
void FindStableSegments(const float* samples, uint64_t frames, float sampleRate, const std::vector<float>& pitch,
                        const std::vector<float>& confidence, const std::vector<int32_t>& noteStart,
                        const std::vector<int32_t>& noteEnd, std::vector<int32_t>& stableStart,
                        std::vector<int32_t>& stableEnd);

// Krumhansl and Kessler's probe-tone profiles (1982), index 0 on the tonic.
inline constexpr std::array<float, 12> kMajorKeyProfile = {6.35f, 2.23f, 3.48f, 2.33f, 4.38f, 4.09f,
                                                           2.52f, 5.19f, 2.39f, 3.66f, 2.29f, 2.88f};
inline constexpr std::array<float, 12> kMinorKeyProfile = {6.33f, 2.68f, 3.52f, 5.38f, 2.60f, 3.53f,
                                                           2.54f, 4.75f, 3.98f, 2.69f, 3.34f, 3.17f};

// The Pearson correlation of the histogram with the profile turned so that its tonic lands on pitch class t; 0
// when either side has no variance.
float KeyProfileCorrelation(const std::array<float, 12>& histogram, const std::array<float, 12>& profile, int tonic);
// The key of the voiced hops' pitch classes: -1 without any voiced hop.
void EstimateKey(const std::vector<float>& pitch, int32_t& key, bool& isMinor);
