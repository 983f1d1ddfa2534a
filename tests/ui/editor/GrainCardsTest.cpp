// The GRAIN and TEXTURE cards of both layers together in the editor: a layer's engine edit greys the grain-only
// controls of both its cards and no other, and a click on either of a layer's cards selects the layer once.
#include "tests/ui/editor/CardsInTree.h"
#include "tests/ui/editor/EditorFixture.h"

#include "params/EParams.h"
#include "ui/controls/Knob.h"
#include "ui/controls/SegmentedControl.h"
#include "ui/editor/cards/LayerCard.h"
#include "ui/editor/cards/TextureCard.h"
#include "ui/panels/Panel.h"

namespace TessaloomTest
{
namespace
{
using TessaloomUI::Knob;
using TessaloomUI::LayerCard;
using TessaloomUI::TessaloomEditor;

LayerCard& card(TessaloomEditor& e, int layer) { return layerCardOf<LayerCard>(e, layer); }

class GrainCards : public EditorFixture
{
protected:
  GrainCards() { open(); }
};

TEST_F(GrainCards, AnEngineEditGreysTheGrainOnlyControlsOfBothOfItsLayersCards)
{
  setPlain(kPlayMode, 0);
  TessaloomUI::SegmentedControl& engine = card(*editor, 1).engineSwitch();
  engine.setBounds(0, 0, 300, 20);
  pressAt(engine, 225.0f, 10.0f);
  EXPECT_EQ(value(kV2PlaybackEngine), 1.0);
  EXPECT_FALSE(card(*editor, 1).knob(LayerCard::kDensity).isActive()) << "the stretch engine greys the Density knob";
  EXPECT_TRUE(card(*editor, 1).knob(LayerCard::kSize).isActive());
  EXPECT_TRUE(card(*editor, 0).knob(LayerCard::kDensity).isActive()) << "layer 1 keeps the grain engine";
  EXPECT_FALSE(dynamic_cast<Knob*>(cardControlOf(*editor, kV2Tilt))->isActive()) << "and the texture card's";
  EXPECT_TRUE(dynamic_cast<Knob*>(cardControlOf(*editor, kV1Tilt))->isActive());
}

TEST_F(GrainCards, PanelClickSelectsItsLayerOnce)
{
  layerCardOf<TessaloomUI::TextureCard>(*editor, 1).panel().onClick();
  EXPECT_EQ(header().layerSelector().selectedIndex, 1) << "the header shows the selected layer";
  EXPECT_TRUE(card(*editor, 1).panel().selected);
  EXPECT_FALSE(card(*editor, 0).panel().selected);
  EXPECT_TRUE(layerCardOf<TessaloomUI::TextureCard>(*editor, 1).panel().selected);
  EXPECT_FALSE(layerCardOf<TessaloomUI::TextureCard>(*editor, 0).panel().selected);
  host.ClearRecords();
  card(*editor, 1).panel().onClick();
  EXPECT_EQ(header().layerSelector().selectedIndex, 1);
  EXPECT_TRUE(host.ParamEvents().empty());
}
}  // namespace
}  // namespace TessaloomTest
