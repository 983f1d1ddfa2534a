// The destination table and the rules by which each destination moves its engine field.
#include "engine/modulation/ModDestinations.h"
#include "engine/modulation/ModDestinationRules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

// The walk keeps one cursor into the expected group names and moves it on when an entry's group
// differs from the current name. The new entry must then match the next name, so a group that is
// out of order, or that comes back after another one, fails. The check after the loop that the
// cursor stands on the last name proves that no group is absent from the end of the table.
TEST(ModDestinations, TableIsInIdOrderWithContiguousGroups)
{
  const std::vector<std::string> groups{"Grain",  "Window",  "Filter",   "Resonator", "Amplitude",
                                        "Master", "Effects", "Spectral", "Voice FX",  "Compressor"};
  size_t group = 0;
  for (int id = 0; id < kModDestinationCount; ++id)
  {
    const ModDestinationInfo& d = kModDestinations[size_t(id)];
    EXPECT_EQ(d.id, id);
    if (groups[group] != d.group)
    {
      ++group;
      // This has to stop the test rather than just record a failure, because the next line indexes
      // the name list with the cursor.
      ASSERT_LT(group, groups.size());
      EXPECT_EQ(groups[group], d.group) << "group order at " << id;
    }
  }
  EXPECT_EQ(group, groups.size() - 1);
  EXPECT_STREQ(kModDestinations[kModPosition].label, "Position");
  EXPECT_STREQ(kModDestinations[kModCrossModLegacy].label, "Cross-Mod (legacy)");
  EXPECT_STREQ(kModDestinations[kModSpectralTilt].label, "Tilt");
  EXPECT_STREQ(kModDestinations[kModCompMix].label, "Comp Mix");
  EXPECT_EQ(ModDestinationMenuId(kModCompMix, 2), 137);
  EXPECT_EQ(ModDestinationMenuId(kModPitch, 1), 7);
}

TEST(ModDestinationRules, ValuesFromBaseAndModulation)
{
  struct Row
  {
    int destination;
    float base, m, expected;
  };
  // Additive rows are base + m * scale, then held to the range: speed 0.5 + 0.6 * 3 = 2.3 becomes
  // 2, pitch 20 + 0.5 * 24 = 32 becomes 24, density 10 - 0.5 * 100 = -40 becomes 1. The cutoffs
  // are base * 2^(4 m): 1000 * 2^1 = 2000, and 100 * 2^-4 = 6.25 is raised to 20.
  const Row rows[] = {
    {kModSpeed, 0.5f, 0.1f, 0.8f},  // additive, scaled by 3
    {kModSpeed, 0.5f, 0.6f, 2.0f},  // ... and clamped
    {kModPitch, 0.0f, 0.5f, 12.0f},
    {kModPitch, 20.0f, 0.5f, 24.0f},
    {kModSize, 0.1f, -1.0f, 0.001f},
    {kModDensity, 10.0f, 0.5f, 60.0f},
    {kModDensity, 10.0f, -0.5f, 1.0f},  // a floor and no ceiling
    {kModDensity, 900.0f, 1.0f, 1000.0f},
    {kModMorphRate, 1.0f, 0.1f, 3.0f},
    {kModMorphRate, 1.0f, 0.5f, 5.0f},
    {kModCutoff, 1000.0f, 0.25f, 2000.0f},  // multiplicative, in octaves
    {kModCutoff, 15000.0f, 0.5f, 20000.0f},
    {kModCutoff, 100.0f, -1.0f, 20.0f},
    {kModMasterCutoff, 440.0f, -0.25f, 220.0f},
    {kModLevel, 0.8f, 0.5f, 1.3f},  // added to a voice's own level
    {kModLevel, 1.5f, 1.0f, 2.0f},
    {kModLevel, 0.3f, -0.5f, 0.0f},
    {kModPan, -0.8f, -0.5f, -1.0f},
    {kModFocus, -0.5f, -0.3f, -0.8f},
    {kModTranspose, 3.0f, 0.5f, 15.0f},
    {kModFreeze, 0.0f, 0.6f, 1.0f},  // switches: either side above 0.5
    {kModFreeze, 0.6f, 0.0f, 1.0f},
    {kModFreeze, 0.0f, 0.4f, 0.0f},
    {kModReverbFreeze, 0.0f, 0.51f, 1.0f},
    {kModDuck, 0.5f, -2.0f, -1.0f},
    {kModFollow, 0.5f, 0.8f, 1.0f},
    {kModCompAttack, 0.3f, 0.2f, 0.5f},
    {kModCompMix, 0.9f, 0.5f, 1.0f},
    {kModResChord, 0.3f, 0.5f, 0.3f},  // resonator destinations move nothing
    {kModCrossModLegacy, 0.3f, 0.5f, 0.3f},
    {kModPosition, 0.3f, 0.5f, 0.3f},  // the position moves by the change of m, outside these rules
  };
  // At 2000 and 20000 neighbouring floats lie further apart than the 1e-4 tolerance, so those
  // cutoff rows pass with the exact float alone.
  for (const Row& row : rows)
    EXPECT_NEAR(ModulatedValue(row.destination, row.base, row.m), row.expected, 1e-4f)
      << kModDestinations[size_t(row.destination)].label;
  // A NaN base must land on the lower limit. A clamp that let NaN through would fail here, since
  // NaN equals nothing.
  EXPECT_EQ(ModulatedValue(kModCutoff, std::numeric_limits<float>::quiet_NaN(), 0.0f), 20.0f);
  // An id past the table returns the base unchanged, whatever m is.
  EXPECT_EQ(ModulatedValue(99, 0.25f, 1.0f), 0.25f);
}

TEST(ModDestinationRules, ScopesAndRestoreLists)
{
  // Bit d stands for destination id d. The ids reach 45, so the shifted 1 must be 64 bits wide.
  uint64_t layer = 0;
  // Level is written every block and has nothing to restore.
  for (int d : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 18, 19, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36})
    layer |= uint64_t(1) << d;
  uint64_t global = 0;
  for (int d : {20, 21, 22, 23, 24, 25, 40, 41, 42, 43, 44, 45})
    global |= uint64_t(1) << d;
  EXPECT_EQ(ModRestoreMask(ModScope::Layer), layer);
  EXPECT_EQ(ModRestoreMask(ModScope::Global), global);
  // Scope and restore are separate properties: ids 0, 11 to 17 and 37 to 39 are in neither restore
  // list above but still have a scope here.
  for (int d = 0; d < kModDestinationCount; ++d)
  {
    const bool isGlobal = (d >= 20 && d <= 25) || d >= 37;
    EXPECT_EQ(GetModDestinationRule(d).scope, isGlobal ? ModScope::Global : ModScope::Layer) << d;
  }
}

// The object remembers which destinations were active at the last call, and Update returns those
// that have just stopped, so the result of each call depends on the calls before it.
TEST(ModActivity, ParameterIsRestoredOnceWhenItsModulationEnds)
{
  ModActivity activity;
  float m[kModDestinationCount] = {};
  m[kModSpeed] = 0.5f;
  m[kModPosition] = 0.5f;
  m[kModCutoff] = 1e-5f;  // at the threshold counts as inactive
  m[kModDelayMix] = 0.3f;  // global: not this scope
  EXPECT_EQ(activity.Update(m, ModScope::Layer), 0u);
  EXPECT_EQ(activity.Active(), (uint64_t(1) << kModSpeed) | (uint64_t(1) << kModPosition));

  // Position drops to zero here, so the next call is the one that must not report it. Speed keeps
  // a negative value whose size is just above the 1e-5 threshold, which shows that the magnitude
  // counts and not the sign.
  std::memset(m, 0, sizeof(m));
  m[kModSpeed] = -2e-5f;
  EXPECT_EQ(activity.Update(m, ModScope::Layer), 0u) << "still active";
  m[kModSpeed] = 0.0f;
  EXPECT_EQ(activity.Update(m, ModScope::Layer), uint64_t(1) << kModSpeed) << "position has no restore";
  EXPECT_EQ(activity.Update(m, ModScope::Layer), 0u) << "only once";

  // A second object is used because the remembered state belongs to one scope. Both destinations
  // set here end together, but follow must give no restore bit.
  ModActivity globalActivity;
  m[kModCompMix] = 0.2f;
  m[kModFollow] = 0.2f;
  globalActivity.Update(m, ModScope::Global);
  std::memset(m, 0, sizeof(m));
  EXPECT_EQ(globalActivity.Update(m, ModScope::Global), uint64_t(1) << kModCompMix);
}
