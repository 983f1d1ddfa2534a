// The master filter card: the cutoff knob's cell keeps its limits in tall, narrow and in short cards.
#include "tests/ui/editor/cards/CardFixture.h"

#include "ui/controls/Knob.h"
#include "ui/editor/cards/MasterFilterCard.h"

#include <cmath>

namespace TessaloomTest
{
namespace
{
using TessaloomUI::MasterFilterCard;

class MasterFilterCardTest : public CardFixture
{
};

TEST_F(MasterFilterCardTest, CutoffKnobIsAtMostFourFifthsOfTheInnerWidthAndAtLeast48)
{
  struct Case
  {
    float width, height, cellHeight;
  };
  // Tall and narrow: the knob is 0.8 of the 100-unit inner width; short: the band is all there is.
  const Case cases[] = {{128, 900, std::trunc(31.0f + 80.0f)}, {400, 200, std::trunc(0.58f * 106.0f)}};
  for (const Case& c : cases)
  {
    MasterFilterCard& filter = make<MasterFilterCard>(c.width, c.height, 1.0f);
    EXPECT_EQ(filter.cutoffKnob().bounds().height, c.cellHeight) << c.width;
  }
}
}  // namespace
}  // namespace TessaloomTest
