// Binding registry: rebinding in place, several controls per parameter, source equality, lookups and removal.
#include "controllers/kelvaro/Binding.h"
#include "tests/controllers/kelvaro/CCBinding.h"

#include <gtest/gtest.h>

using namespace kelvaro;

namespace
{
// A source is the key within a device: adding it again replaces the whole binding at its old
// position, while a new source goes to the end.
TEST(BindingRegistryTest, AddRebindsAnEqualSourceInPlaceAndAppendsOthers)
{
  BindingRegistry r;
  r.add("generic-midi", CC(1, 0, "V1Position"));
  r.add("generic-midi", CC(1, 1, "V1Size"));
  Binding replacement = CC(1, 0, "V1Pitch");
  replacement.curve = Curve::Log;
  // The range runs backwards on purpose; the registry must store it without swapping the ends.
  replacement.rangeMin = 0.8f;
  replacement.rangeMax = 0.2f;
  r.add("generic-midi", replacement);
  const auto& list = r.bindingsFor("generic-midi");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], replacement);
  EXPECT_EQ(list[1].param, "V1Size");

  // V1Size now has two controls. The parameter lookup returns the first in list order, which is
  // still the entry at index 1.
  r.add("generic-midi", CC(2, 7, "V1Size"));
  ASSERT_EQ(r.bindingsFor("generic-midi").size(), 3u);
  EXPECT_EQ(r.findByParam("generic-midi", "V1Size"), &r.bindingsFor("generic-midi")[1]);
}

// Both the kind and every number must match: channel 5 with cc 3 is not encoder 5, 3, even though
// the numbers agree.
TEST(BindingRegistryTest, SourcesOfDifferentKindsNeverCompareEqual)
{
  EXPECT_FALSE(BindingSourceEquals(CCSource{5, 3}, EncoderSource{5, 3}));
  EXPECT_FALSE(BindingSourceEquals(ArcRingSource{1}, CCSource{1, 0}));
  EXPECT_TRUE(BindingSourceEquals(EncoderSource{2, 9}, EncoderSource{2, 9}));
  EXPECT_FALSE(BindingSourceEquals(CCSource{1, 3}, CCSource{2, 3}));
  EXPECT_TRUE(BindingSourceEquals(ArcRingSource{6}, ArcRingSource{6}));
}

TEST(BindingRegistryTest, FindByLsbMatchesOnlyAnExplicitLsbOnTheSameChannel)
{
  BindingRegistry r;
  // Fourteen bits but no LSB number set. The registry must not assume the usual MIDI pairing of cc
  // 7 with cc 39, so all 128 numbers are tried.
  Binding implicit = CC(1, 7, "V1Size");
  implicit.resolution = Resolution::Bits14;
  r.add("oxi-e16", implicit);
  for (int cc = 0; cc < 128; ++cc)
    EXPECT_EQ(r.findByLsb("oxi-e16", 1, cc), nullptr) << cc;

  Binding explicitLsb = CC(1, 8, "V1Density");
  explicitLsb.resolution = Resolution::Bits14;
  explicitLsb.lsbCC = 40;
  r.add("oxi-e16", explicitLsb);
  ASSERT_NE(r.findByLsb("oxi-e16", 1, 40), nullptr);
  EXPECT_EQ(r.findByLsb("oxi-e16", 1, 40)->param, "V1Density");
  EXPECT_EQ(r.findByLsb("oxi-e16", 2, 40), nullptr);

  // An LSB number alone is not enough: this binding keeps the default resolution, so cc 41 must
  // not find it.
  Binding sevenBit = CC(3, 9, "V1Pitch");
  sevenBit.lsbCC = 41;
  r.add("oxi-e16", sevenBit);
  EXPECT_EQ(r.findByLsb("oxi-e16", 3, 41), nullptr);
}

// Asking about a device, or removing from it, must not create an empty entry for it. Such an entry
// has a meaning of its own: a cleared device is saved and reloaded as present but empty.
TEST(BindingRegistryTest, LookupsOfAnUnknownDeviceAddNothing)
{
  BindingRegistry r;
  EXPECT_TRUE(r.bindingsFor("monome-arc").empty());
  EXPECT_EQ(r.findBySource("monome-arc", ArcRingSource{0}), nullptr);
  EXPECT_EQ(r.findByParam("monome-arc", "V1Size"), nullptr);
  r.removeBySource("monome-arc", ArcRingSource{0});
  EXPECT_TRUE(r.devices().empty());
}

TEST(BindingRegistryTest, RemoveBySourceKeepsTheOthersInOrder)
{
  BindingRegistry r;
  r.add("faderfox-uc4", CC(7, 1, "A"));
  r.add("faderfox-uc4", CC(7, 2, "B"));
  r.add("faderfox-uc4", CC(7, 3, "C"));
  r.removeBySource("faderfox-uc4", CCSource{7, 2});
  ASSERT_EQ(r.bindingsFor("faderfox-uc4").size(), 2u);
  EXPECT_EQ(r.bindingsFor("faderfox-uc4")[0].param, "A");
  EXPECT_EQ(r.bindingsFor("faderfox-uc4")[1].param, "C");
}
}  // namespace
