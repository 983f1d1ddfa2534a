// Tempo-synced periods and rates of the 19 divisions, with the feels and the tempo limits.
#include "engine/dsp/TempoSync.h"

#include <gtest/gtest.h>

#include <limits>

TEST(TempoSync, PeriodsAndRates)
{
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Row
  {
    int division, feel;
    float bpm, period, rate;
  };
  const Row rows[] = {
    {9, 0, 120.0f, 0.5f, 24.0f},  // one beat; rate multiplier 12
    {0, 0, 120.0f, 0.03125f, 1.0f},  // 16 per beat; the slowest rate
    {18, 0, 120.0f, 3.0f, 512.0f},  // 16 beats, held to 3 s
    {9, 1, 120.0f, 0.5f * 0.6666667f, 24.0f * 0.6666667f},  // triplet shortens the period and lowers the rate
    {9, 2, 120.0f, 0.75f, 36.0f},  // dotted
    {9, 5, 120.0f, 0.5f, 24.0f},  // unknown feels change nothing
    {-4, 0, 120.0f, 0.03125f, 1.0f},  // divisions are held to the table
    {40, 0, 60.0f, 3.0f, 256.0f},
    {9, 0, 1000.0f, 0.2f, 60.0f},  // tempo held to 20..300
    {9, 0, 5.0f, 3.0f, 4.0f},
    {9, 0, nan, 3.0f, 4.0f},  // NaN is the slowest tempo
  };
  for (const Row& row : rows)
  {
    EXPECT_NEAR(SyncedPeriodSeconds(row.division, row.feel, row.bpm), row.period, 1e-5f)
      << row.division << " " << row.feel << " " << row.bpm;
    EXPECT_NEAR(SyncedRateHz(row.division, row.feel, row.bpm), row.rate, 1e-4f)
      << row.division << " " << row.feel << " " << row.bpm;
  }
}
