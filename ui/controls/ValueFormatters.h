// Value formatters shared by the editor and its panels: knob and field texts, tempo division names.
#pragma once

#include <array>
#include <string>

namespace TessaloomUI
{
// What every value text shows for a value that is not a finite number: an em dash, never "nan" or "inf".
inline constexpr const char* kNoValueText = "\xE2\x80\x94";

// Names of the 16 tempo divisions shared with the engine, shortest first.
inline constexpr std::array<const char*, 16> kSyncDivisionNames{
  "1/64", "1/32", "1/16T", "1/16", "1/8T", "1/8", "1/4T", "1/4",
  "1/4D", "3/8",  "1/2",   "1/2D", "1/1",  "3/2", "2/1",  "4/1",
};

// "%.2f Hz" below 10 (decided before rounding), else "%.1f Hz". Like every formatter here, kNoValueText for a
// value that is not finite (the division names excepted: they clamp).
std::string formatFrequency(float x);
// "%.0f".
std::string formatRounded(float x);
// A 0..1 fraction as whole percent ("%.0f%%").
std::string formatPercent(float x);
// Seconds: below 1 as whole milliseconds, else "%.2f s".
std::string formatTime(float x);
// A MIDI note as an offset from 60, signed when positive ("+1", "0", "-24").
std::string formatNoteOffset(float x);
// A division position 0..15 counted from "4/1" down to "1/64".
std::string formatReversedDivision(float x);

// The division a 0..0.5 Hz rate selects (-1 when at or below 0.001), as the engine computes it.
int normalizedToSyncDivision(float rate);
// The Morph LFO rate readout: a division name (or "OFF") in sync mode, else "%.2f Hz".
std::string morphLfoRateText(float x, bool syncMode);

// Delay times 5..2730 ms spread over the 16 divisions (nearest, halves away from zero).
int delayDivisionIndex(float timeMs);
// The division name a delay time selects.
std::string DelayDivisionLabel(float t);
}  // namespace TessaloomUI
