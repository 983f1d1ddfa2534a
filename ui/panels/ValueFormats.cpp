// Value texts for the popups.
#include "ui/panels/ValueFormats.h"

#include "ui/controls/ValueFormatters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace TessaloomUI
{
// Turns parameter values into short display texts, each function independent and without shared
// state. The float formatters return kNoValueText for NaN or infinity before any arithmetic, and
// snprintf bounds the text to its local buffer.
std::string FormatPercent(float v)
{
  if (!std::isfinite(v))
    return kNoValueText;
  char text[32];
  std::snprintf(text, sizeof text, "%.0f%%", static_cast<double>(v) * 100.0);
  return text;
}

std::string FormatSemitones(float v)
{
  if (!std::isfinite(v))
    return kNoValueText;
  char text[32];
  // A huge value must not overflow the int conversion.
  const int st = static_cast<int>(std::fmax(std::fmin(std::round(v), 1e6f), -1e6f));
  std::snprintf(text, sizeof text, "%+d st", st);
  return text;
}

std::string FormatSecondsOrMs(float x)
{
  if (!std::isfinite(x))
    return kNoValueText;
  const double s = static_cast<double>(x) * 1.499 + 0.001;
  char text[32];
  // The unit is chosen before rounding, so 0.9996 s still prints as "1000 ms". An x of 0.2 gives
  // 0.3008 s, shown as "301 ms".
  if (s < 1.0)
    std::snprintf(text, sizeof text, "%.0f ms", s * 1000.0);
  else
    std::snprintf(text, sizeof text, "%.2f s", s);
  return text;
}

std::string FormatMultiplier(float v)
{
  if (!std::isfinite(v))
    return kNoValueText;
  char text[32];
  std::snprintf(text, sizeof text, "%.2fx", static_cast<double>(v));
  return text;
}

std::string FormatMidiNoteName(int note)
{
  static constexpr const char* kNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  // The clamp also keeps the table index valid, since a negative note would give a negative
  // remainder. Note 70 gives index 10 and octave 4, "A#4".
  const int n = std::clamp(note, 0, 127);
  return std::string(kNames[n % 12]) + std::to_string(n / 12 - 1);
}
}  // namespace TessaloomUI
