// The master strip alone against the fake link: its meters follow the published levels, its pans learn their own
// layer's pan, its switches never get a place, and an empty rectangle empties it.
#include "tests/ui/editor/cards/CardFixture.h"

#include "params/EParams.h"
#include "ui/controls/Knob.h"
#include "ui/controls/Slider.h"
#include "ui/controls/Toggle.h"
#include "ui/controls/VUMeter.h"
#include "ui/editor/cards/MasterStripCard.h"
#include "ui/panels/Panel.h"

namespace TessaloomTest
{
namespace
{
using TessaloomUI::MasterStripCard;

// These tests make the strip at one size and check its meters against published snapshots, its
// pans against their learn targets, and its fixed looks and layout directly. Level data passes
// from the link's snapshot through publish to the meters, so it is filled in before publishing.
class MasterStripCardTest : public CardFixture
{
};

TEST_F(MasterStripCardTest, TheMetersShowOnlyTheLivePartsLevels)
{
  MasterStripCard& strip = make<MasterStripCard>(171, 482, 1.0f);
  // Both levels are in place before the first publish, so a meter still at its floor afterwards
  // shows that the status part does not move it.
  link.snapshot.levelDb = {-6.0f, -12.0f};
  publish(kDisplayStatus);
  EXPECT_EQ(strip.meter(0).shownLevel(), TessaloomUI::VUMeter::kFloorDb);
  publish(kDisplayLive);
  EXPECT_GT(strip.meter(0).shownLevel(), TessaloomUI::VUMeter::kFloorDb);
  EXPECT_GT(strip.meter(1).shownLevel(), TessaloomUI::VUMeter::kFloorDb);
}

TEST_F(MasterStripCardTest, EachPanLearnsItsOwnLayersPan)
{
  MasterStripCard& strip = make<MasterStripCard>(171, 482, 1.0f);
  EXPECT_EQ(strip.pan(0).learnTarget, "V1Pan");
  EXPECT_EQ(strip.pan(1).learnTarget, "V2Pan");
}

TEST_F(MasterStripCardTest, TheLooksTheUnplacedSwitchesAndAnEmptyRectangle)
{
  MasterStripCard& strip = make<MasterStripCard>(171, 482, 1.0f);
  EXPECT_EQ(strip.panel().accentColor, 0xFF8A735Eu) << "the effect panels' muted header colour";
  EXPECT_EQ(strip.dryWet().leftLabel, "DRY");
  EXPECT_EQ(strip.dryWet().rightLabel, "WET");
  for (int layer = 0; layer < 2; ++layer)
  {
    EXPECT_TRUE(strip.pan(layer).sectionStyle);
    EXPECT_EQ(strip.trim(layer).orientation, 1);
    // The whole rectangle is compared with a default one, so position and size both count.
    for (const TessaloomUI::Toggle* unplaced : {&strip.mute(layer), &strip.solo(layer), &strip.power(layer)})
      EXPECT_EQ(unplaced->bounds(), visage::Bounds{}) << "the strip never shows mutes, solos and power switches";
  }
  EXPECT_EQ(strip.mute(0).onColour, 0xFFE05040u);
  EXPECT_EQ(strip.power(1).iconKind, TessaloomUI::Toggle::kIconPower);

  // The meter must have a width before the collapse. Afterwards only heights are compared, because
  // the empty rectangle is still 171 wide.
  EXPECT_GT(strip.meter(1).width(), 0.0f);
  strip.layoutIn(1.0f, 10, 10, 171, 0);
  for (const visage::Frame* frame : strip.children())
    EXPECT_EQ(frame->bounds().height, 0.0f);
}
}  // namespace
}  // namespace TessaloomTest
