// Layer routing: the focused layer's controls follow the header's layer selector, the remembered Morph and LFO
// Speed values, and what follows the spectral stages the host switches.
#include "tests/ui/editor/EditorFixture.h"

#include "tests/ui/editor/CardsInTree.h"
#include "tests/ui/editor/PopupOpeners.h"

#include "ui/controls/Knob.h"
#include "ui/controls/Toggle.h"
#include "ui/controls/WaveformDisplay.h"
#include "ui/editor/cards/EnvelopeCard.h"
#include "ui/editor/cards/LayerCard.h"
#include "ui/editor/cards/WaveformCard.h"
#include "ui/panels/Panel.h"

#include <tuple>

namespace TessaloomTest
{
namespace
{
using TessaloomUI::Knob;
using TessaloomUI::LayerCard;

// One note knob serves both layers and is re-targeted on selection, while the Size knobs stay with
// their own cards. The test goes to the second layer and back, checking the shown value, the
// parameter behind the knob and what reaches the host.
TEST_F(EditorFixture, NoteOffsetFollowsTheSelectedLayerWithoutSending)
{
  // The two notes differ so that a knob left on the wrong layer shows the wrong number.
  setPlain(kV1RootNote, 60);
  setPlain(kV2RootNote, 72);
  open();
  Knob& note = frameOf<TessaloomUI::EnvelopeCard>(*editor).noteOffsetKnob();
  Knob& size1 = layerCardOf<LayerCard>(*editor, 0).knob(LayerCard::kSize);
  Knob& size2 = layerCardOf<LayerCard>(*editor, 1).knob(LayerCard::kSize);
  EXPECT_EQ(note.value(), 60.0f);
  EXPECT_EQ(cardControlOf(*editor, kV1RootNote), &note);

  // Each layer's card keeps its own layer's Size whichever layer the selector shows.
  auto expectCardsKeepTheirLayers = [&]
  {
    // Addresses are compared, so a different knob showing the same value would still fail.
    EXPECT_EQ(cardControlOf(*editor, kV1Size), &size1) << "controls made for one layer are never re-targeted";
    EXPECT_EQ(cardControlOf(*editor, kV2Size), &size2) << "controls made for one layer are never re-targeted";
  };

  // Clearing just before the selection leaves only what the selection itself sends in gestures().
  host.ClearRecords();
  selectLayerInHeader(1);
  EXPECT_EQ(gestures(), (std::vector<std::pair<int, double>>{{kVoiceSel, 1.0}}))
    << "selecting sends nothing but the selector's Voice Sel";
  EXPECT_EQ(note.value(), 72.0f);
  // The text counts from note 60: 72 - 60 gives "+12", and 60 itself gives "0".
  EXPECT_EQ(note.valueText, "+12");
  EXPECT_EQ(cardControlOf(*editor, kV2RootNote), &note);
  // With the second layer selected, no card control is bound to the first layer's note any more.
  EXPECT_EQ(cardControlOf(*editor, kV1RootNote), nullptr);
  expectCardsKeepTheirLayers();

  note.setValue(74.0f, true);
  EXPECT_EQ(value(kV2RootNote), 74.0);
  EXPECT_EQ(value(kV1RootNote), 60.0);

  host.ClearRecords();
  selectLayerInHeader(0);
  EXPECT_EQ(gestures(), (std::vector<std::pair<int, double>>{{kVoiceSel, 0.0}}));
  EXPECT_EQ(note.value(), 60.0f);
  EXPECT_EQ(note.valueText, "0");
  expectCardsKeepTheirLayers();
  host.ClearRecords();
  note.setValue(61.0f, true);
  // Gestures carry normalized values while value() reads plain ones, hence the conversion of 61
  // for this comparison.
  EXPECT_EQ(gestures(), (std::vector<std::pair<int, double>>{{kV1RootNote, param(kV1RootNote).ToNormalized(61.0)}}));
  EXPECT_EQ(value(kV1RootNote), 61.0);
  // The second layer keeps its 74, which shows that the last turn reached only the layer selected
  // again.
  EXPECT_EQ(value(kV2RootNote), 74.0);
}

TEST_F(EditorFixture, MorphAndLfoSpeedShowTheSelectedLayersCachedValues)
{
  open();
  Knob* morph = knobsLabelled(*editor, "Morph").at(0);
  Knob* speed = knobsLabelled(*editor, "LFO Speed").at(0);
  // The user turns both on each layer.
  for (const auto& [layer, morphed, rate] : {std::tuple{0, 0.2f, 0.1f}, std::tuple{1, 0.7f, 0.3f}})
  {
    // The selection has to come first, since the same two knobs serve both layers and a turn
    // counts for the layer selected at that moment.
    selectLayerInHeader(layer);
    morph->setValue(morphed, true);
    speed->setValue(rate, true);
  }
  // Drops the gestures made while setting up, so the list checked at the end holds just the two
  // selections below.
  host.ClearRecords();
  selectLayerInHeader(0);
  EXPECT_FLOAT_EQ(morph->value(), 0.2f);
  EXPECT_FLOAT_EQ(speed->value(), 0.1f);
  selectLayerInHeader(1);
  EXPECT_FLOAT_EQ(morph->value(), 0.7f);
  EXPECT_FLOAT_EQ(speed->value(), 0.3f);
  EXPECT_EQ(gestures(), (std::vector<std::pair<int, double>>{{kVoiceSel, 0.0}, {kVoiceSel, 1.0}}))
    << "neither kMacroKnob nor kMorphLfoRate is sent";
}

TEST_F(EditorFixture, SelectedLayerMovesTheWaveformLaneAndTheSelectedCards)
{
  open();
  auto& display = frameOf<TessaloomUI::WaveformCard>(*editor).display();
  display.setBounds(0, 100, 800, 300);
  // Layer 1 comes first because the editor opens on layer 0, where a selection that did nothing
  // would pass.
  for (int layer : {1, 0})
  {
    selectLayerInHeader(layer);
    EXPECT_EQ(display.selectedLayer, layer);
    EXPECT_EQ(header().layerSelector().selectedIndex, layer);
    for (int card = 0; card < 2; ++card)
    {
      // Exactly one card may be marked: for layer 1, card 0 must be unselected and card 1
      // selected.
      EXPECT_EQ(layerCardOf<LayerCard>(*editor, card).panel().selected, card == layer) << card;
    }
  }
}

TEST_F(EditorFixture, EachSpectralStripShowsTheStageTheHostSwitchedWhicheverLayerIsSelected)
{
  open();
  auto* enable1 = dynamic_cast<TessaloomUI::Toggle*>(cardControlOf(*editor, kV1SpecOn));
  auto* enable2 = dynamic_cast<TessaloomUI::Toggle*>(cardControlOf(*editor, kV2SpecOn));
  ASSERT_NE(enable1, nullptr);
  ASSERT_NE(enable2, nullptr);
  struct Case
  {
    bool on1, on2;
    int selected;
  };
  // The first two cases switch on only the layer that is not selected, so a strip following the
  // selection would show the wrong state. The last goes from both on to both off.
  for (const Case& c :
       {Case{false, true, 0}, Case{true, false, 1}, Case{true, true, 1}, Case{true, true, 0}, Case{false, false, 1}})
  {
    selectLayerInHeader(c.selected);
    setPlain(kV1SpecOn, c.on1 ? 1 : 0);
    setPlain(kV2SpecOn, c.on2 ? 1 : 0);
    // The toggles are checked only after this call, which has the editor show the values set on
    // the host above.
    editor->showDisplay(kDisplayAllValues);
    EXPECT_EQ(enable1->on, c.on1) << c.on1 << c.on2 << c.selected;
    EXPECT_EQ(enable2->on, c.on2) << c.on1 << c.on2 << c.selected;
    EXPECT_EQ(frameOf<TessaloomUI::WaveformCard>(*editor).display().selectedLayer, c.selected)
      << "the stages move no layer selection";
    EXPECT_EQ(header().layerSelector().selectedIndex, c.selected);
  }
}
}  // namespace
}  // namespace TessaloomTest
