// The 16 tempo divisions shared by the synced delay times, the modulation lanes and the Morph LFO.
#pragma once

#include <array>

struct DelaySyncDivision
{
  float beats;
  const char* label;
};

inline constexpr int kDelaySyncDivisionCount = 16;

// Triplet and dotted values are stored rounded as listed (0.1667, 0.333, ...) so every user of the table agrees on
// the exact same beat lengths.
inline constexpr std::array<DelaySyncDivision, kDelaySyncDivisionCount> kDelaySyncDivisions{{
  {0.0625f, "1/64"},
  {0.125f, "1/32"},
  {0.1667f, "1/16T"},
  {0.25f, "1/16"},
  {0.333f, "1/8T"},
  {0.5f, "1/8"},
  {0.667f, "1/4T"},
  {1.0f, "1/4"},
  {1.333f, "1/4D"},
  {1.5f, "3/8"},
  {2.0f, "1/2"},
  {2.667f, "1/2D"},
  {4.0f, "1/1"},
  {6.0f, "3/2"},
  {8.0f, "2/1"},
  {16.0f, "4/1"},
}};
