// Tempo-synced periods and rates.
#include "engine/dsp/TempoSync.h"

#include "engine/dsp/Clamps.h"
#include "engine/dsp/SaturatingCast.h"

#include <algorithm>

namespace
{
// Turns a division, a feel and a tempo into a period in seconds or a rate in Hz, holding index and
// tempo in range first.
size_t DivisionIndex(int32_t division) { return static_cast<size_t>(std::clamp(division, 0, kSyncDivisionCount - 1)); }

float SafeTempo(float bpm) { return ClampNanToLow(bpm, 20.0f, 300.0f); }
}  // namespace

float SyncFeelFactor(int32_t feel)
{
  if (feel == 1)
    return 0.6666667f;
  if (feel == 2)
    return 1.5f;
  return 1.0f;
}

float SyncedPeriodSeconds(int32_t division, int32_t feel, float bpm)
{
  const float period = 60.0f / SafeTempo(bpm) / kSyncDivisionsPerBeat[DivisionIndex(division)];
  // At 20 BPM the last division gives 3 / 0.0625 = 48 s, which is held to 3 s.
  return std::clamp(period * SyncFeelFactor(feel), 0.001f, 3.0f);
}

float SyncedRateHz(int32_t division, int32_t feel, float bpm)
{
  return SafeTempo(bpm) / 60.0f * kSyncRateMultipliers[DivisionIndex(division)] * SyncFeelFactor(feel);
}
