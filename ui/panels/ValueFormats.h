// Value texts shared by the popups' sliders and pads.
#pragma once

#include <string>

namespace TessaloomUI
{
// "%.0f%%" of v × 100.
std::string FormatPercent(float v);
// "%+d st" of v rounded half away from zero.
std::string FormatSemitones(float v);
// A normalised size x shown as seconds: s = x × 1.499 + 0.001; "%.0f ms" below one second, else "%.2f s".
std::string FormatSecondsOrMs(float x);
// "%.2fx".
std::string FormatMultiplier(float v);
// Pitch class and octave of a MIDI note clamped to 0..127: 60 is "C4", 0 "C-1", 127 "G9".
std::string FormatMidiNoteName(int note);
}  // namespace TessaloomUI
