// The knob's tempo-sync divisions: the division tables, picking a division from the knob position or from the
// free value, and the division labels.
#include "ui/controls/Knob.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace TessaloomUI
{
namespace
{
// Maps between a knob's position or free value and an index into 19 tempo divisions, and turns
// indices into labels. syncIndexFromValue() goes by the position, while nearestSyncIndex()
// compares the value with what each division yields at the current tempo. Both return the stored
// index when maxSyncIndex is negative. In bipolar mode the sign of an index is a direction and its
// magnitude picks the table entry.
constexpr int kLastDivision = Knob::kDivisionCount - 1;

// Time and ratio modes: divisions per beat. Rate mode: cycles per beat.
constexpr std::array<float, Knob::kDivisionCount> kDivisionsPerBeat = {
  16.0f, 12.0f,      8.0f, 6.0f,        4.0f,  3.0f,        2.0f,   1.5f,         1.3333334f, 1.0f,
  0.75f, 0.6666667f, 0.5f, 0.33333334f, 0.25f, 0.16666667f, 0.125f, 0.083333336f, 0.0625f};
constexpr std::array<const char*, Knob::kDivisionCount> kRatioTexts = {"/16", "/12", "/8", "/6",  "/4",  "/3", "/2",
                                                                       "2/3", "3/4", "x1", "4/3", "3/2", "x2", "x3",
                                                                       "x4",  "x6",  "x8", "x12", "x16"};
constexpr std::array<float, Knob::kDivisionCount> kCyclesPerBeat = {0.5f,  0.75f, 1.0f,   1.5f,   2.0f,  3.0f,  4.0f,
                                                                    6.0f,  8.0f,  12.0f,  16.0f,  24.0f, 32.0f, 48.0f,
                                                                    64.0f, 96.0f, 128.0f, 192.0f, 256.0f};
constexpr std::array<const char*, Knob::kDivisionCount> kRateTexts = {"/2",  "3/4", "x1",   "3/2",  "x2",  "x3",  "x4",
                                                                      "x6",  "x8",  "x12",  "x16",  "x24", "x32", "x48",
                                                                      "x64", "x96", "x128", "x192", "x256"};

constexpr float kMinTempo = 20.0f;
constexpr float kMaxTempo = 300.0f;
constexpr float kMinSyncedTime = 0.001f;
constexpr float kMaxSyncedTime = 3.0f;
// Around the centre of a bipolar knob lies a dead zone that always reads division 0.
constexpr float kBipolarDeadZone = 0.05f;

float kindFactor(int kind)
{
  switch (kind)
  {
    case 1: return 0.6666667f;
    case 2: return 1.5f;
    default: return 1.0f;
  }
}

std::string kindSuffix(int kind)
{
  switch (kind)
  {
    case 1: return " T";
    case 2: return " D";
    default: return {};
  }
}

int tableIndex(int index) { return std::clamp(index, 0, kLastDivision); }

// Rounds half away from zero to an int, safely for any float the knob might hold.
int roundToIndex(float x, int limit)
{
  // Written as a negation so that NaN also lands on 0.
  if (!(x > 0.0f))
    return 0;
  // The limit is tested before the cast, because casting a float beyond int's range is undefined.
  // With limit 18, 2.5 gives 3 and 40 gives 18.
  return x >= static_cast<float>(limit) ? limit : static_cast<int>(std::round(x));
}
}  // namespace

void Knob::setSyncState(SyncMode mode, int index, int kind)
{
  const int n = std::max(maxSyncIndex, 0);
  // Clamping comes before the comparison, so a request beyond the range that ends at the current
  // state causes no redraw. With a maximum of 18, index 25 becomes 18.
  index = std::clamp(index, bipolarSync ? -n : 0, n);
  kind = std::clamp(kind, 0, 2);
  if (mode == syncMode_ && index == syncIndex_ && kind == syncKind_)
    return;
  syncMode_ = mode;
  syncIndex_ = index;
  syncKind_ = kind;
  redraw();
}

int Knob::syncIndexFromValue() const
{
  const int n = maxSyncIndex;
  if (n < 0)
    return syncIndex_;
  const float position = normalizedValue();
  if (bipolarSync)
  {
    const float b = 2.0f * (position - 0.5f);
    if (std::fabs(b) < kBipolarDeadZone)
      return 0;
    // The travel outside the dead zone is stretched back to 0..1, so the ends still reach n. With
    // n = 18, position 0.75 gives b = 0.5, then 0.45 / 0.95 * 18 = 8.53, hence 9; position 0.25
    // gives -9.
    const int d = roundToIndex((std::fabs(b) - kBipolarDeadZone) / (1.0f - kBipolarDeadZone) * n, n);
    return b < 0.0f ? -d : d;
  }
  return roundToIndex(n * position, n);
}

int Knob::nearestSyncIndex() const
{
  const int n = maxSyncIndex;
  if (n < 0)
    return syncIndex_;
  const float k = kindFactor(syncKind_);
  const float tempo = std::clamp(tempoBpm, kMinTempo, kMaxTempo);
  auto candidate = [&](int i)
  {
    if (bipolarSync)
    {
      if (i == 0)
        return 0.0f;
      const float sign = i < 0 ? -1.0f : 1.0f;
      // Bipolar values are signed ratios without tempo: index 9 gives 1, index -9 gives -1.
      return sign * (1.0f / kDivisionsPerBeat[tableIndex(std::abs(i))]) * k;
    }
    if (rateSync)
      return (tempo / 60.0f) * kCyclesPerBeat[tableIndex(i)] * k;
    // Seconds per beat over divisions per beat: at 120 BPM index 4 gives 0.5 / 4 = 0.125 s, or
    // 0.1875 s with kind 2.
    return std::clamp((60.0f / tempo) / kDivisionsPerBeat[tableIndex(i)] * k, kMinSyncedTime, kMaxSyncedTime);
  };
  int best = bipolarSync ? -n : 0;
  float bestDistance = std::fabs(candidate(best) - value_);
  for (int i = best + 1; i <= n; ++i)
  {
    const float distance = std::fabs(candidate(i) - value_);
    // A strict comparison keeps the lowest index on a tie. At 20 BPM with kind 0, indices 9 and up
    // all clamp to 3 s, so a value of 3 picks 9.
    if (distance < bestDistance)
    {
      best = i;
      bestDistance = distance;
    }
  }
  return best;
}

std::string Knob::rateDivisionText(int index, int kind) { return kRateTexts[tableIndex(index)] + kindSuffix(kind); }

std::string Knob::ratioDivisionText(int index, int kind, bool isSigned)
{
  std::string text = (isSigned && index < 0) ? "\xE2\x88\x92" : "";  // U+2212 minus sign
  // The lower bound is applied before std::abs, which would overflow on the smallest int.
  text += kRatioTexts[tableIndex(std::abs(std::max(index, -kLastDivision)))];
  return text + kindSuffix(kind);
}
}  // namespace TessaloomUI
