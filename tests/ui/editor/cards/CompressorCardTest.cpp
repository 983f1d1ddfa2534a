// The compressor card: its meter follows the published gain reduction, and an empty rectangle empties it.
#include "tests/ui/editor/cards/CardFixture.h"

#include "ui/controls/GRMeter.h"
#include "ui/controls/Toggle.h"
#include "ui/editor/cards/CompressorCard.h"
#include "ui/panels/Panel.h"

namespace TessaloomTest
{
namespace
{
using TessaloomUI::CompressorCard;

class CompressorCardTest : public CardFixture
{
};

TEST_F(CompressorCardTest, TheMeterShowsOnlyTheLivePartsReduction)
{
  CompressorCard& compressor = make<CompressorCard>(274, 460, 1.0f);
  link.snapshot.gainReductionDb = 9.0f;
  // The snapshot already holds 9 dB here, so a zero reading means the status part leaves the meter
  // alone, not that there was nothing to show.
  publish(kDisplayStatus);
  EXPECT_EQ(compressor.meter().shownReduction(), 0.0f);
  publish(kDisplayLive);
  EXPECT_GT(compressor.meter().shownReduction(), 1.0f);
}

TEST_F(CompressorCardTest, AnEmptyRectangleLeavesEveryFrameEmpty)
{
  CompressorCard& compressor = make<CompressorCard>(300, 400, 1.0f);
  // Proves the first layout gave the meter room, so the zero width checked below comes from the
  // second layout and not from a frame never placed.
  EXPECT_GT(compressor.meter().width(), 0.0f);
  compressor.layoutIn(1.0f, 10, 10, 0, 400);
  for (const visage::Frame* frame : compressor.children())
    EXPECT_EQ(frame->bounds().width, 0.0f);
  // Width is back at 300, so height alone makes this rectangle empty.
  compressor.layoutIn(1.0f, 10, 10, 300, 0);
  EXPECT_EQ(compressor.enableToggle().bounds().height, 0.0f);
}
}  // namespace
}  // namespace TessaloomTest
