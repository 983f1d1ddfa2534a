// The layer macro's pushes and the Morph LFO that scales them.
#include "engine/modulation/LayerMacro.h"
#include "engine/modulation/ModulationEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <set>
#include <thread>

namespace
{
using Bases = std::array<float, kMacroDestinationCount>;

// Base values well inside every clamp, so the pushes show unchanged.
constexpr Bases kBases{0.05f, 0.1f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.1f, 20.0f};
}  // namespace

// Each expected push is a depth times how far the macro has come along that destination's own
// ramp, so neither the ramps' starts nor their ends coincide.
TEST(LayerMacro, PushesAtMacroPositions)
{
  struct Row
  {
    float macro;
    Bases added;
  };
  // The fractions read as (macro - start) / width. The third destination has depth 0.6 and a ramp
  // from 0.2 to 0.85: macro 0.5 gives 0.6 * 0.3 / 0.65 = 0.277, macro 0.75 gives 0.6 * 0.55 / 0.65
  // = 0.508, and macro 1 is past the end and gives the full 0.6. The seventh starts at 0.5, so the
  // middle row expects nothing from it.
  const Row rows[] = {
    {0.75f,
     {0.3f, 0.8f, 0.6f * 0.55f / 0.65f, 0.5f * 0.5f / 0.55f, 0.4f * 0.5f / 0.55f, 0.4f * 0.3f / 0.55f, 2.5f * 0.5f,
      0.25f * 0.5f, 0.0f}},
    {0.5f,
     {0.3f * 0.5f / 0.75f, 0.8f, 0.6f * 0.3f / 0.65f, 0.5f * 0.25f / 0.55f, 0.4f * 0.25f / 0.55f, 0.4f * 0.05f / 0.55f,
      0.0f, 0.0f, 0.0f}},
    {1.0f, {0.3f, 0.8f, 0.6f, 0.5f, 0.4f, 0.4f, 2.5f, 0.25f, 0.0f}},
  };
  for (const Row& row : rows)
  {
    LayerMacro macro;
    macro.SetMacro(row.macro);
    MacroOutput out;
    macro.Apply(256, 0.0, kBases, out);
    for (int d = 0; d < kMacroDestinationCount; ++d)
    {
      SCOPED_TRACE(kMacroDestinations[size_t(d)].name);
      EXPECT_EQ(out.write[size_t(d)], d != kMacroDensity) << "density is off by default";
      if (d == kMacroDensity)
        continue;
      EXPECT_NEAR(out.value[size_t(d)] - kBases[size_t(d)], row.added[size_t(d)], 1e-5f);
      EXPECT_NEAR(macro.AddedValue(d), row.added[size_t(d)], 1e-5f);
      // The effective amount is the push without its depth, from 0 to 1: 0.277 of 0.6 reads as
      // 0.46.
      EXPECT_NEAR(macro.EffectiveAmount(d), row.added[size_t(d)] / kMacroDestinations[size_t(d)].depth, 1e-5f);
    }
  }
}

TEST(LayerMacro, DensityPushAndClamps)
{
  LayerMacro macro;
  macro.SetTarget(kMacroDensity, true);
  macro.SetTarget(kMacroSpread, false);
  macro.SetMacro(0.9f);
  Bases bases = kBases;
  // Jitter starts 0.05 under its upper limit, so the push would carry it past 0.5 and the clamp
  // decides the result.
  bases[kMacroJitter] = 0.45f;
  bases[kMacroSpread] = 0.95f;
  MacroOutput out;
  macro.Apply(64, 0.0, bases, out);
  EXPECT_FLOAT_EQ(out.value[kMacroDensity], 100.0f);
  EXPECT_FLOAT_EQ(out.value[kMacroJitter], 0.5f) << "held to its clamp";
  // With the macro raised, a destination that is switched off gets no write at all, and both of
  // its readouts go to zero.
  EXPECT_FALSE(out.write[kMacroSpread]);
  EXPECT_EQ(macro.EffectiveAmount(kMacroSpread), 0.0f);
  EXPECT_EQ(macro.AddedValue(kMacroSpread), 0.0f);

  // The base is so far below the range that the small push cannot lift it; the lower limit has to
  // apply to the finished sum.
  bases[kMacroDensity] = -50.0f;
  macro.SetMacro(0.1f);
  macro.Apply(64, 0.0, bases, out);
  EXPECT_FLOAT_EQ(out.value[kMacroDensity], 1.0f) << "density is at least 1 Hz";
}

// A macro at zero with the Morph LFO stopped behaves differently from a raised one: the write flag
// is set even for jitter, switched off here, and for density, off by default. The bases still pass
// through the clamps, so 0.9 comes out as 0.5 and 7 as 5.
TEST(LayerMacro, IdleWritesTheClampedBaseValues)
{
  LayerMacro macro;
  macro.SetTarget(kMacroJitter, false);
  Bases bases = kBases;
  bases[kMacroJitter] = 0.9f;
  bases[kMacroScanRate] = 7.0f;
  MacroOutput out;
  macro.Apply(64, 0.0, bases, out);
  for (int d = 0; d < kMacroDestinationCount; ++d)
  {
    EXPECT_TRUE(out.write[size_t(d)]) << "every destination, switched on or not";
    EXPECT_EQ(macro.EffectiveAmount(d), 0.0f);
  }
  EXPECT_FLOAT_EQ(out.value[kMacroJitter], 0.5f);
  EXPECT_FLOAT_EQ(out.value[kMacroScanRate], 5.0f);
  EXPECT_FLOAT_EQ(out.value[kMacroDensity], 20.0f);
}

TEST(LayerMacro, MacroZeroWithMorphRunningAddsNothing)
{
  LayerMacro macro;
  macro.Reset(48000.0f);
  macro.SetMorphRate(0.5f);
  MacroOutput out;
  const float phase = macro.Phase(1);
  // 4800 frames at 48 kHz are 0.1 s, which at 0.5 Hz moves a phase by 0.05. Sub-LFO 1 starts near
  // 0.618, so it does not wrap and the plain sum below holds.
  macro.Apply(4800, 0.0, kBases, out);
  for (int d = 0; d < kMacroDestinationCount - 1; ++d)
  {
    EXPECT_FLOAT_EQ(out.value[size_t(d)], kBases[size_t(d)]);
    EXPECT_EQ(macro.EffectiveAmount(d), 0.0f);
    EXPECT_EQ(macro.AddedValue(d), 0.0f);
  }
  EXPECT_NEAR(macro.Phase(1), phase + 0.05f, 1e-5f) << "the free sub-LFOs move on";
}

TEST(LayerMacro, MorphRateAtAndBelowTheFloor)
{
  struct Row
  {
    float rate;
    bool running;
  };
  // The floor itself counts as stopped: 0.001 does not run, 0.0011 does.
  const Row rows[] = {{0.0f, false}, {0.001f, false}, {-1.0f, false}, {0.0011f, true}, {0.5f, true}};
  for (const Row& row : rows)
  {
    LayerMacro macro;
    macro.Reset(48000.0f);
    macro.SetMacro(1.0f);
    macro.SetMorphRate(row.rate);
    MacroOutput out;
    std::array<float, kMacroDestinationCount> before{};
    for (int i = 0; i < kMacroDestinationCount; ++i)
      before[size_t(i)] = macro.Phase(i);
    // One second at these rates is less than a whole cycle, so a running phase cannot land back on
    // its starting value and look stopped.
    macro.Apply(48000, 0.0, kBases, out);
    bool anyBelowFull = false;
    for (int d = 0; d < kMacroDestinationCount - 1; ++d)
    {
      EXPECT_EQ(macro.Phase(d) != before[size_t(d)], row.running) << row.rate;
      // At macro 1 every ramp is at its end, so only the Morph multiplier can pull an amount below
      // 1. One destination below full is enough, as some sub-LFOs may stand near their peak.
      anyBelowFull |= macro.EffectiveAmount(d) < 0.999f;
    }
    EXPECT_EQ(anyBelowFull, row.running) << "a stopped Morph LFO leaves every multiplier at 1, rate " << row.rate;
  }
}

TEST(LayerMacro, SubLfosStartAtGoldenRatioPhases)
{
  LayerMacro macro;
  macro.Reset(44100.0f);
  for (int i = 0; i < kMacroDestinationCount; ++i)
    EXPECT_NEAR(macro.Phase(i), std::fmod(i * 0.618034f, 1.0f), 1e-6f);

  // Saw shape: each multiplier is the sub-LFO's phase, taken before it advances.
  macro.SetMacro(1.0f);
  macro.SetMorphRate(0.25f);
  macro.SetMorphShape(kMorphSaw);
  MacroOutput out;
  macro.Apply(1, 0.0, kBases, out);
  // With the macro at 1 the effective amount is the multiplier alone. Sub-LFO 2 starts at 1.236
  // mod 1, so its amount is 0.236.
  for (int i = 0; i < kMacroDestinationCount - 1; ++i)
    EXPECT_NEAR(macro.EffectiveAmount(i), std::fmod(i * 0.618034f, 1.0f), 1e-5f);
}

TEST(LayerMacro, SyncedRandomChangesOnlyAtCycleBoundaries)
{
  LayerMacro macro;
  macro.SetMacro(1.0f);
  macro.SetMorphRate(0.2f);
  macro.SetMorphSync(true);
  macro.SetMorphDivision(7);  // one cycle per beat
  macro.SetMorphShape(kMorphRandom);
  MacroOutput out;
  std::array<float, kMacroDestinationCount - 1> first{};
  macro.Apply(64, 10.0, kBases, out);
  std::set<float> distinct;
  for (int i = 0; i < kMacroDestinationCount - 1; ++i)
  {
    first[size_t(i)] = macro.EffectiveAmount(i);
    distinct.insert(first[size_t(i)]);
  }
  EXPECT_EQ(distinct.size(), first.size()) << "each sub-LFO has its own value";

  // Every sub-LFO crosses its own boundary somewhere in the next beat; before it, the value holds.
  for (int i = 0; i < kMacroDestinationCount - 1; ++i)
  {
    const double offset = std::fmod(i * 0.618034, 1.0);
    // Sub-LFO 1 has offset 0.618 and stands at 10.618 cycles on beat 10, so it reaches 11 at beat
    // 10.382. Sub-LFO 0 has no offset and waits until beat 11.
    const double boundary = 11.0 - offset;  // where this sub-LFO's cycle count becomes whole
    // The previous pass left the song position elsewhere, so this goes back to beat 10 first. It
    // works because a synced value follows from the beat, not from the calls made before.
    macro.Apply(64, 10.0, kBases, out);
    const float start = macro.EffectiveAmount(i);
    macro.Apply(64, boundary - 0.001, kBases, out);
    EXPECT_EQ(macro.EffectiveAmount(i), start) << i;
    macro.Apply(64, boundary + 0.001, kBases, out);
    EXPECT_NE(macro.EffectiveAmount(i), start) << i;
  }

  // The same beat gives the same values in any instance.
  LayerMacro other;
  other.SetMacro(1.0f);
  other.SetMorphRate(0.2f);
  other.SetMorphSync(true);
  other.SetMorphDivision(7);
  other.SetMorphShape(kMorphRandom);
  // This instance jumps straight to beat 10 with no earlier calls, so matching values cannot come
  // from shared history.
  other.Apply(64, 10.0, kBases, out);
  for (int i = 0; i < kMacroDestinationCount - 1; ++i)
    EXPECT_EQ(other.EffectiveAmount(i), first[size_t(i)]);
}

TEST(LayerMacro, FreeRandomValuesComeFromTheInstancesOwnGenerator)
{
  // Two macros draw the same sequence whatever the other does: no shared random source.
  LayerMacro a, b;
  for (LayerMacro* m : {&a, &b})
  {
    // At 1000 Hz a call of 1000 frames lasts one second, half a cycle at 0.5 Hz; two calls take
    // each sub-LFO through one full cycle.
    m->Reset(1000.0f);
    m->SetMacro(1.0f);
    m->SetMorphRate(0.5f);
    m->SetMorphShape(kMorphRandom);
  }
  MacroOutput out;
  for (int i = 0; i < 10; ++i)
    a.Apply(1000, 0.0, kBases, out);  // ten sub-LFO cycles in a
  b.Apply(1000, 0.0, kBases, out);
  b.Apply(1000, 0.0, kBases, out);
  // c is made after a and b have drawn their values. With a common generator it would continue
  // from a later point in the sequence than b did and the comparison would fail.
  LayerMacro c;
  c.Reset(1000.0f);
  c.SetMacro(1.0f);
  c.SetMorphRate(0.5f);
  c.SetMorphShape(kMorphRandom);
  c.Apply(1000, 0.0, kBases, out);
  c.Apply(1000, 0.0, kBases, out);
  for (int i = 0; i < kMacroDestinationCount - 1; ++i)
  {
    EXPECT_EQ(b.EffectiveAmount(i), c.EffectiveAmount(i));
    EXPECT_GE(b.EffectiveAmount(i), 0.0f);
    EXPECT_LE(b.EffectiveAmount(i), 1.0f);
  }
}

// The control runs backwards: from just above the 0.001 floor up to 0.5 it covers divisions 15
// down to 0, and larger values stay at 0. The rows fit (0.5 - x) * 30 rounded: 0.2 gives 9, and
// 0.25 gives 7.5, which becomes 8. At or below the floor, and for NaN, the result is -1.
TEST(LayerMacro, NormalizedToSyncDivision)
{
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct
  {
    float x;
    int division;
  } rows[] = {{0.0f, -1}, {0.001f, -1}, {nan, -1}, {-0.3f, -1}, {0.0011f, 15},
              {0.25f, 8}, {0.2f, 9},    {0.5f, 0}, {1.0f, 0}};
  for (const auto& row : rows)
    EXPECT_EQ(NormalizedToSyncDivision(row.x), row.division) << row.x;
}

TEST(LayerMacro, ConcurrentSettersWhileApplying)
{
  LayerMacro macro;
  std::atomic<bool> done{false};
  std::thread writer(
    [&]
    {
      for (int i = 0; i < 5000; ++i)
      {
        // The periods 100, 7, 2, 16 and 4 differ, so Apply meets many mixtures of settings,
        // including a Morph rate of 0 on every seventh turn.
        macro.SetMacro(float(i % 100) / 100.0f);
        macro.SetMorphRate(float(i % 7) * 0.08f);
        macro.SetMorphSync((i & 1) != 0);
        macro.SetMorphDivision(i % 16);
        macro.SetMorphShape(i % 4);
        macro.SetTarget(i % kMacroDestinationCount, (i & 2) != 0);
      }
      done = true;
    });
  MacroOutput out;
  double beats = 0.0;
  while (!done)
  {
    macro.Apply(256, beats, kBases, out);
    // Moving the beat on gives the synced shapes new cycles to work through while the settings
    // change.
    beats += 0.1;
    for (float v : out.value)
      ASSERT_TRUE(std::isfinite(v));
  }
  writer.join();
  // The readouts are summed after the join, when nothing writes any more. One NaN or infinity
  // among them would leave the total non-finite, so a single check covers them all.
  float total = 0.0f;
  for (int d = 0; d < kMacroDestinationCount; ++d)
    total += macro.EffectiveAmount(d) + macro.AddedValue(d);
  EXPECT_TRUE(std::isfinite(total));
}
