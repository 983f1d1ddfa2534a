// The editor's value formatters.
#include "ui/controls/ValueFormatters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace TessaloomUI
{
namespace
{
// Turns parameter values into short display texts and into indices of the shared division table.
// The numeric formatters filter out non-finite input first and then print through one fixed-size
// helper, which cuts text that is too long at N - 1 characters. The division functions clamp
// instead, so that an index stays within the 16 names.
template <std::size_t N, class... Args> std::string printed(const char* format, Args... args)
{
  char buffer[N];
  std::snprintf(buffer, N, format, args...);
  return buffer;
}
}  // namespace

std::string formatFrequency(float x)
{
  if (!std::isfinite(x))
    return kNoValueText;
  return printed<24>(x < 10.0f ? "%.2f Hz" : "%.1f Hz", static_cast<double>(x));
}

std::string formatRounded(float x)
{
  return std::isfinite(x) ? printed<16>("%.0f", static_cast<double>(x)) : kNoValueText;
}

std::string formatPercent(float x)
{
  return std::isfinite(x) ? printed<24>("%.0f%%", static_cast<double>(x) * 100.0) : kNoValueText;
}

std::string formatTime(float x)
{
  if (!std::isfinite(x))
    return kNoValueText;
  // Chosen before rounding: 0.9996 still prints as "1000 ms".
  if (x < 1.0f)
    return printed<24>("%.0f ms", static_cast<double>(x) * 1000.0);
  return printed<24>("%.2f s", static_cast<double>(x));
}

std::string formatNoteOffset(float x)
{
  if (!std::isfinite(x))
    return kNoValueText;
  int n = 0;
  const double r = std::round(static_cast<double>(x));
  // Casting an out-of-range double to int is undefined, so such a note leaves n at 0 and reads
  // "-60".
  if (std::isfinite(r) && r >= std::numeric_limits<int32_t>::min() && r <= std::numeric_limits<int32_t>::max())
    n = static_cast<int>(r);
  // Done in 64 bits: the lowest int32 minus 60 does not fit in 32.
  const long long d = static_cast<long long>(n) - 60;
  std::string text = (d > 0 ? "+" : "") + std::to_string(d);
  // The text fits the 8-byte buffer it was made for: at most 7 characters.
  if (text.size() > 7)
    text.resize(7);
  return text;
}

std::string formatReversedDivision(float x)
{
  const double r = std::round(static_cast<double>(x));
  // NaN counts as position 0.
  const double i = std::isnan(r) ? 15.0 : std::clamp(15.0 - r, 0.0, 15.0);
  return kSyncDivisionNames[static_cast<std::size_t>(i)];
}

int normalizedToSyncDivision(float rate)
{
  // Negated so that NaN also gives -1.
  if (!(rate > 0.001f))
    return -1;
  // Higher rates pick shorter divisions: 0.5 gives 0 ("1/64"), while 0.25 gives 0.5 * 15 = 7.5,
  // rounded to 8 ("1/4D").
  const float r = std::round((1.0f - std::clamp(2.0f * rate, 0.0f, 1.0f)) * 15.0f);
  return static_cast<int>(std::clamp(r, 0.0f, 15.0f));
}

std::string morphLfoRateText(float x, bool syncMode)
{
  if (!syncMode)
    return std::isfinite(x) ? printed<16>("%.2f Hz", static_cast<double>(x)) : kNoValueText;
  const int d = normalizedToSyncDivision(x);
  if (d < 0)
    return "OFF";
  return printed<16>("%s", kSyncDivisionNames[static_cast<std::size_t>(d)]);
}

int delayDivisionIndex(float timeMs)
{
  // NaN counts as the shortest time, as the plug-in's own conversion does.
  const float n = std::isnan(timeMs) ? 0.0f : std::clamp((timeMs - 5.0f) / 2725.0f, 0.0f, 1.0f);
  // One step is 2725 / 15, about 182 ms: 500 ms gives 0.1817 * 15 = 2.72, rounded to 3 ("1/16").
  return static_cast<int>(std::clamp(std::round(n * 15.0f), 0.0f, 15.0f));
}

std::string DelayDivisionLabel(float t) { return kSyncDivisionNames[static_cast<std::size_t>(delayDivisionIndex(t))]; }
}  // namespace TessaloomUI
