// The reverb card: the knobs take the names of the algorithm, shimmer and freeze dim outside Stormy, the
// space preview draws what the knobs show, and the freeze switch keeps its limits.
#include "tests/ui/editor/cards/CardFixture.h"

#include "params/EParams.h"
#include "ui/controls/Knob.h"
#include "ui/controls/SegmentedControl.h"
#include "ui/controls/SpacePreview.h"
#include "ui/controls/Toggle.h"
#include "ui/editor/cards/ReverbCard.h"

#include <cmath>

namespace TessaloomTest
{
namespace
{
using TessaloomUI::ReverbCard;

class ReverbCardTest : public CardFixture
{
};

TEST_F(ReverbCardTest, KnobsTakeTheNamesOfTheAlgorithm)
{
  ReverbCard& reverb = make<ReverbCard>(353, 460, 1.0f);
  struct Case
  {
    int algorithm;
    const char* size;
    const char* damping;
    const char* width;
    float dim;
  };
  const Case cases[] = {{0, "Size", "Damp", "Diffuse", 0.4f},
                        {1, "Time", "Color", "Diffuse", 0.4f},
                        {2, "Size", "Damp", "Width", 1.0f},
                        {7, "Size", "Damp", "Width", 1.0f}};
  for (const Case& c : cases)
  {
    reverb.showAlgorithm(c.algorithm);
    EXPECT_EQ(reverb.sizeKnob().label, c.size) << c.algorithm;
    EXPECT_EQ(reverb.dampingKnob().label, c.damping);
    EXPECT_EQ(reverb.widthKnob().label, c.width);
    EXPECT_EQ(reverb.shimmerKnob().alphaTransparency(), c.dim);
    EXPECT_EQ(reverb.freezeToggle().alphaTransparency(), c.dim);
    EXPECT_EQ(reverb.mixKnob().alphaTransparency(), 1.0f);
  }
  // The names follow the parameter, and the switch relabels on every choice.
  link.set(kReverbMode, 1.0);
  card().showParam(kReverbMode);
  EXPECT_EQ(reverb.sizeKnob().label, "Time");
  click(reverb.algorithmSwitch(), 5.0f / 6.0f);
  EXPECT_EQ(link.paramValue(kReverbMode), 2.0);
  EXPECT_EQ(reverb.sizeKnob().label, "Size");
  EXPECT_EQ(reverb.widthKnob().label, "Width");
  EXPECT_EQ(reverb.shimmerKnob().alphaTransparency(), 1.0f);
}

TEST_F(ReverbCardTest, TheSpaceFollowsTheKnobsAndFreezeKeepsItsLimits)
{
  // From the start, and after every later value.
  link.set(kReverbSize, 0.8);
  link.set(kReverbDamping, 0.2);
  ReverbCard& reverb = make<ReverbCard>(400, 400, 1.0f);
  EXPECT_NEAR(reverb.spacePreview().size, 0.8f, 1e-6f);
  link.set(kReverbMix, 0.6);
  card().showParam(kReverbMix);
  EXPECT_NEAR(reverb.spacePreview().size, 0.8f, 1e-6f);
  EXPECT_NEAR(reverb.spacePreview().damping, 0.2f, 1e-6f);
  EXPECT_NEAR(reverb.spacePreview().mix, 0.6f, 1e-6f);
  EXPECT_EQ(reverb.spacePreview().width(), 0.0f) << "the page gives the preview no place";

  // The freeze toggle stays centred and at most 120 s wide.
  const visage::Bounds freeze = reverb.freezeToggle().bounds();
  EXPECT_EQ(freeze.width, 120.0f);
  EXPECT_EQ(freeze.x, std::trunc(14.0f + (372.0f - 120.0f) / 2.0f));
}
}  // namespace
}  // namespace TessaloomTest
