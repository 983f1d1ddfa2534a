// Tempo-synced periods and rates: the 19 divisions shared by the grain voice's sync twins and the modulation lanes.
#pragma once

#include <array>
#include <cstdint>

inline constexpr int32_t kSyncDivisionCount = 19;

// Cycles per beat of each division, longest period first (the values are the single-precision ones every user of
// the table must agree on).
inline constexpr std::array<float, kSyncDivisionCount> kSyncDivisionsPerBeat{
  16.0f, 12.0f,      8.0f, 6.0f,        4.0f,  3.0f,        2.0f,   1.5f,         1.3333334f, 1.0f,
  0.75f, 0.6666667f, 0.5f, 0.33333334f, 0.25f, 0.16666667f, 0.125f, 0.083333336f, 0.0625f};

// Cycles per beat of each division as a rate, slowest first.
inline constexpr std::array<float, kSyncDivisionCount> kSyncRateMultipliers{
  0.5f,  0.75f, 1.0f,  1.5f,  2.0f,  3.0f,  4.0f,   6.0f,   8.0f,  12.0f,
  16.0f, 24.0f, 32.0f, 48.0f, 64.0f, 96.0f, 128.0f, 192.0f, 256.0f};

// Feel 1 (triplet) and feel 2 (dotted) scale a period or a rate; any other feel leaves it.
float SyncFeelFactor(int32_t feel);

// Seconds of one division at the tempo (clamped to 20..300 BPM), 0.001..3 s.
float SyncedPeriodSeconds(int32_t division, int32_t feel, float bpm);
// Hz of one division at the tempo (clamped to 20..300 BPM). Feel 1 lowers a rate while it shortens a period.
float SyncedRateHz(int32_t division, int32_t feel, float bpm);
