// Default binding sets: table contents, the log-curve rule, and the OXI and Faderfox merges.
#include "controllers/DefaultBindings.h"

#include <gtest/gtest.h>

using namespace kelvaro;

namespace
{
// Checks the default binding lists row by row, then the merges that apply them to a registry
// holding a user's own edits. A registry keeps one binding per device, channel and controller, so
// adding to a taken source replaces what was there; the tests use this to plant edits and the
// fixed totals to detect strays. The merges must tell a default from an edited binding, since only
// defaults may be removed or corrected.
const Binding* At(const BindingRegistry& r, const std::string& device, int channel, int cc)
{
  return r.findBySource(device, CCSource{channel, cc});
}

TEST(DefaultBindingsTest, ListsHoldTheirRowsInOrder)
{
  const auto generic = DefaultGenericMidiBindings();
  ASSERT_EQ(generic.size(), 16u);
  EXPECT_EQ(generic[0].param, "V1Position");
  EXPECT_EQ(generic[15].param, "V2GrainLevel");
  for (const Binding& b : generic)
  {
    EXPECT_EQ(std::get<CCSource>(b.source).channel, 1);
    // Exactly these four take the log curve; any other row must not.
    const bool log = b.param == "V1Size" || b.param == "V1Density" || b.param == "V2Size" || b.param == "V2Density";
    EXPECT_EQ(b.curve == Curve::Log, log) << b.param;
  }

  const auto seven = DefaultCCBindings7Bit();
  ASSERT_EQ(seven.size(), 51u);
  EXPECT_EQ(seven[5].param, "V1Jitter");
  EXPECT_EQ(seven[46].param, "MasterFilterCutoff");
  EXPECT_EQ(seven[46].curve, Curve::Log);

  const auto wide = DefaultCCBindings14Bit();
  ASSERT_EQ(wide.size(), 51u);
  EXPECT_EQ(wide[0].param, "V1Position");
  EXPECT_EQ(wide[0].resolution, Resolution::Bits14);
  EXPECT_EQ(wide[0].lsbCC, 32);
  // The first 32 rows use controllers 0 to 31 with their low halves on 32 to 63, so row 32 moves
  // up to controller 64 and stays 7-bit.
  EXPECT_EQ(std::get<CCSource>(wide[32].source).cc, 64);
  EXPECT_EQ(wide[32].param, "V1Jitter");
  EXPECT_EQ(wide[32].resolution, Resolution::Bits7);
  EXPECT_EQ(wide[32].lsbCC, -1);

  const auto faderfox = DefaultFaderfoxBindings();
  ASSERT_EQ(faderfox.size(), 67u);
  EXPECT_EQ(faderfox[0].valueMode, ValueMode::RelativeTwos);
  EXPECT_EQ(faderfox[50].param, "DryWet");
  EXPECT_EQ(std::get<CCSource>(faderfox[50].source).channel, 8);
  EXPECT_EQ(std::get<CCSource>(faderfox[50].source).cc, 22);
  EXPECT_EQ(faderfox[59].param, "LayerBalance");
  EXPECT_EQ(faderfox[59].valueMode, ValueMode::Absolute);
  EXPECT_EQ(faderfox[66].param, "ReverbFreeze");
}

TEST(DefaultBindingsTest, LogCurveRuleIsExactAndCaseSensitive)
{
  EXPECT_TRUE(IsLogCurveParam("V1Size"));
  EXPECT_TRUE(IsLogCurveParam("MasterFilterCutoff"));
  EXPECT_FALSE(IsLogCurveParam("v1size"));
  EXPECT_FALSE(IsLogCurveParam("V1Pitch"));
}

TEST(DefaultBindingsTest, OxiSwitchBetweenVariantsKeepsUserBindings)
{
  BindingRegistry r;
  for (const Binding& b : DefaultCCBindings7Bit())
    r.add("oxi-e16", b);
  Binding mine;
  // Takes the place of the default on channel 5, controller 1, so the device still has 51
  // bindings.
  mine.source = CCSource{5, 1};
  mine.param = "V2Pitch";
  r.add("oxi-e16", mine);
  EXPECT_FALSE(IsDefaultOxiBinding("oxi-e16", mine));

  ApplyOxiDefaults(r, true);
  EXPECT_EQ(At(r, "oxi-e16", 5, 5)->param, "V1Spread");
  EXPECT_EQ(At(r, "oxi-e16", 5, 5)->resolution, Resolution::Bits14);
  EXPECT_EQ(At(r, "oxi-e16", 5, 1)->param, "V2Pitch");
  // The 7-bit set's rows on 32 to 50 must go, because the 14-bit set uses those numbers for low
  // halves; their 19 counterparts sit on 64 to 82.
  for (int cc = 32; cc <= 50; ++cc)
    EXPECT_EQ(At(r, "oxi-e16", 5, cc), nullptr) << cc;
  for (int cc = 64; cc <= 82; ++cc)
    EXPECT_NE(At(r, "oxi-e16", 5, cc), nullptr) << cc;

  ApplyOxiDefaults(r, false);
  EXPECT_EQ(At(r, "oxi-e16", 5, 5)->param, "V1Jitter");
  EXPECT_EQ(At(r, "oxi-e16", 5, 1)->param, "V2Pitch");
  EXPECT_EQ(At(r, "oxi-e16", 5, 64), nullptr);
  // The total is back to 51 with the user's binding counted in, so the switch left no 14-bit rows
  // behind.
  EXPECT_EQ(r.bindingsFor("oxi-e16").size(), 51u);
}

TEST(DefaultBindingsTest, FaderfoxMergeAddsMissingAndResetsOnlyTheModeOfDefaults)
{
  BindingRegistry r;
  ApplyFaderfoxDefaults(r);
  EXPECT_EQ(r.bindingsFor("faderfox-uc4").size(), 67u);
  // A full copy, so that the comparison shows a second merge changes nothing at all.
  const BindingRegistry before = r;
  ApplyFaderfoxDefaults(r);
  EXPECT_EQ(r, before);

  // Copied out of the registry first, since adding it back replaces the entry the pointer refers
  // to.
  Binding absolute = *At(r, "faderfox-uc4", 7, 1);
  absolute.valueMode = ValueMode::Absolute;
  r.add("faderfox-uc4", absolute);
  // Only the mode is put back by the merge; a changed curve on a default parameter is kept.
  Binding curved = *At(r, "faderfox-uc4", 7, 2);
  curved.curve = Curve::Exp;
  r.add("faderfox-uc4", curved);
  Binding other = *At(r, "faderfox-uc4", 7, 3);
  // A different parameter makes this the user's own binding, so the merge must not restore the
  // default one.
  other.param = "DelayMix";
  other.valueMode = ValueMode::Absolute;
  r.add("faderfox-uc4", other);
  ApplyFaderfoxDefaults(r);
  EXPECT_EQ(At(r, "faderfox-uc4", 7, 1)->valueMode, ValueMode::RelativeTwos);
  EXPECT_EQ(At(r, "faderfox-uc4", 7, 2)->curve, Curve::Exp);
  EXPECT_EQ(At(r, "faderfox-uc4", 7, 3)->param, "DelayMix");
}
}  // namespace
