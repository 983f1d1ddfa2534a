// Modulation rings and glows from the published amounts, and the MIDI-learn targets of both layers' knobs.
#include "tests/ui/editor/EditorFixture.h"

#include "tests/ui/editor/CardsInTree.h"
#include "tests/ui/editor/RecordingLink.h"
#include "ui/editor/cards/EnvelopeCard.h"
#include "ui/editor/cards/LayerCard.h"
#include "ui/editor/cards/SpectralCard.h"

#include "params/ModDestinationIds.h"
#include "params/ParamIds.h"
#include "params/ParamTable.h"
#include "platform/visage/FrameHost.h"
#include "ui/controls/Knob.h"
#include "ui/controls/Toggle.h"

#include <cmath>

namespace TessaloomTest
{
namespace
{
using TessaloomUI::Knob;
using TessaloomUI::LayerCard;
using TessaloomUI::TessaloomEditor;
using TessaloomUI::Toggle;

class EditorIndicators : public EditorFixture
{
protected:
  // The editor goes before the link it reads.
  ~EditorIndicators() override { editor.reset(); }

  // The editor on a link whose display snapshot the test fills in; publishLive() shows its live part as the
  // plug-in's idle tick does.
  void openOnRecorder()
  {
    recorder.shown = &snapshot;
    editor = std::make_unique<TessaloomEditor>(&recorder, &ApplyModCurve);
    editor->setBounds(0, 0, 1200, 750);
  }
  void publishLive() { editor->showDisplay(kDisplayLive); }

  Knob& cardKnob(int layer, LayerCard::GrainKnob which) { return layerCardOf<LayerCard>(*editor, layer).knob(which); }
  Toggle& toggleOf(int parameter) { return dynamic_cast<Toggle&>(*cardControlOf(*editor, parameter)); }
  // A modulation amount as the share of the parameter's range its ring shows.
  float share(int parameter, float amount)
  {
    return amount / static_cast<float>(param(parameter).GetMax() - param(parameter).GetMin());
  }

  RecordingLink recorder{link};
  DisplaySnapshot snapshot;
};

TEST_F(EditorIndicators, LearnTargetsNameTheParameterEachKnobEditsOnBothLayers)
{
  open();
  std::vector<std::string> learned;
  TessaloomEditor::Opening opening;
  opening.onLearn = [&learned](const std::string& id) { learned.push_back(id); };
  editor->open(std::move(opening));

  // Each layer's knobs by their layer-1 parameter; layer 2's edit (and learn) the parameter 86 higher.
  struct Learnable
  {
    int type;
    const char* layer1;
    const char* layer2;
  };
  const Learnable table[] = {
    {kV1Speed, "V1Speed", "V2Speed"},
    {kV1Pitch, "V1Pitch", "V2Pitch"},
    {kV1Size, "V1Size", "V2Size"},
    {kV1Density, "V1Density", "V2Density"},
    {kV1Jitter, "V1Jitter", "V2Jitter"},
    {kV1Spread, "V1Spread", "V2Spread"},
    {kV1GrainLevel, "V1GrainLevel", "V2GrainLevel"},
    {kV1FilterCutoff, "V1FilterCutoff", "V2FilterCutoff"},
    {kV1FilterResonance, "V1FilterResonance", "V2FilterResonance"},
    {kV1FilterDrive, "V1FilterDrive", "V2FilterDrive"},
    {kV1Macro, "V1Macro", "V2Macro"},
    {kV1Tilt, "", ""},
  };
  std::vector<std::pair<Knob*, std::string>> expected;
  for (const Learnable& l : table)
    for (int layer = 0; layer < 2; ++layer)
    {
      auto* knob = dynamic_cast<Knob*>(cardControlOf(*editor, l.type + 86 * layer));
      ASSERT_NE(knob, nullptr) << l.type << " of layer " << layer + 1;
      expected.emplace_back(knob, layer == 0 ? l.layer1 : l.layer2);
    }
  // The envelope's depth edits layer 1's whichever layer is selected.
  expected.emplace_back(&frameOf<TessaloomUI::EnvelopeCard>(*editor).depthKnob(), "V1FilterEnvDepth");
  // The master strip's pans learn their own layer's pan.
  expected.emplace_back(&masterStrip().pan(0), "V1Pan");
  expected.emplace_back(&masterStrip().pan(1), "V2Pan");

  // A knob made for one layer learns that layer's parameter whichever layer the selector shows.
  for (int selected : {0, 1})
  {
    selectLayerInHeader(selected);
    for (const auto& [knob, id] : expected)
    {
      EXPECT_EQ(knob->learnTarget, id) << "layer " << selected + 1 << " selected";
      if (!id.empty())
      {
        EXPECT_NE(FindParamIdByString(id), -1) << id << " is a stable id the plug-in can learn";
      }
    }
  }

  // Choosing "Learn MIDI" on layer 2's Density knob asks the plug-in to learn layer 2's Density.
  const visage::Bounds at = boundsIn(*editor, cardKnob(1, LayerCard::kDensity));
  const visage::Point middle{at.x + at.width / 2, at.y + at.height / 2};
  visage::FrameHost window(*editor);
  window.mouseDown(middle, visage::kMouseButtonRight, 0, 0.0);
  window.mouseUp(middle, visage::kMouseButtonRight, 0);
  auto shown = visage::PopupMenu::takeShownMenus();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(shown[0].choose(1));
  EXPECT_EQ(learned, (std::vector<std::string>{"V2Density"}));
}

TEST_F(EditorIndicators, ModulationRingsAndGlowsFollowThePublishedAmounts)
{
  openOnRecorder();
  Knob& cutoff1 = layerCardOf<LayerCard>(*editor, 0).filterKnob(LayerCard::kCutoff);
  Knob& size2 = cardKnob(1, LayerCard::kSize);
  Knob& spread2 = cardKnob(1, LayerCard::kSpread);
  auto& delayMix = dynamic_cast<Knob&>(*cardControlOf(*editor, kDelayMix));
  Toggle& freeze1 = toggleOf(kV1SpecFreeze);
  snapshot.modulation[0][kModCutoff] = 1.0f;  // cutoff up one octave
  snapshot.modulation[1][kModSize] = 0.7495f;  // half of layer 2's Size range
  snapshot.modulation[1][kModSpread] = 0.5f;
  snapshot.modulation[0][kModDelayMix] = 0.25f;
  snapshot.modulation[0][kModFreeze] = -1.5f;  // freeze of layer 1, negative

  // The values, the status and a layer switch each refresh the rings, but the amounts come with the live part.
  editor->showDisplay(kDisplayAllValues | kDisplayStatus);
  selectLayerInHeader(1);
  selectLayerInHeader(0);
  EXPECT_EQ(cutoff1.modAmount, 0.0f) << "nothing before the live part has brought the amounts";
  EXPECT_EQ(size2.modAmount, 0.0f);
  EXPECT_EQ(freeze1.glow, 0.0f);

  publishLive();
  EXPECT_NEAR(cutoff1.modAmount, 4.0f / std::log2(1000.0f), 1e-6);
  EXPECT_NEAR(size2.modAmount, 0.5f, 1e-6);
  EXPECT_NEAR(spread2.modAmount, share(kV2Spread, 0.5f), 1e-6);
  EXPECT_NEAR(delayMix.modAmount, 0.25f, 1e-6);
  EXPECT_FLOAT_EQ(freeze1.glow, 1.0f) << "absolute amount, capped at 1";

  // The second morph target is Spread, at scale 1.
  snapshot.macros[1].added[1] = 0.3f;
  publishLive();
  EXPECT_FLOAT_EQ(spread2.modAmount2, 0.3f);
  EXPECT_NEAR(spread2.modAmount, share(kV2Spread, 0.5f), 1e-6) << "the morph ring is the second ring";
  EXPECT_EQ(size2.modAmount2, 0.0f) << "Size is no morph target";

  // Every morph target of both layers moves; the glows stay as the modulation lit them.
  for (auto& macro : snapshot.macros)
    macro.added.fill(0.2f);
  publishLive();
  EXPECT_FLOAT_EQ(freeze1.glow, 1.0f) << "toggles have no morph ring";
  EXPECT_FLOAT_EQ(toggleOf(kV2SpecFreeze).glow, 0.0f);
}

TEST_F(EditorIndicators, EachSpectralStripShowsItsOwnLayersModulation)
{
  openOnRecorder();
  snapshot.modulation[1][kModClarity] = 0.5f;  // layer 2's character, on the clarity knob
  snapshot.modulation[0][kModFreeze] = 0.3f;  // layer 1's freeze, a glow on its switch
  publishLive();
  auto& strip1 = layerCardOf<TessaloomUI::SpectralCard>(*editor, 0);
  auto& strip2 = layerCardOf<TessaloomUI::SpectralCard>(*editor, 1);
  EXPECT_NEAR(strip2.clarityKnob().modAmount,
              0.5f / static_cast<float>(GetParamInfo(kV2SpecChar).maxValue - GetParamInfo(kV2SpecChar).minValue), 1e-6);
  EXPECT_EQ(strip1.clarityKnob().modAmount, 0.0f);
  EXPECT_FLOAT_EQ(toggleOf(kV1SpecFreeze).glow, 0.3f);
  EXPECT_FLOAT_EQ(toggleOf(kV2SpecFreeze).glow, 0.0f);
}

TEST_F(EditorIndicators, ALayerSwitchLeavesEachCardOnItsOwnLayersModulation)
{
  openOnRecorder();
  snapshot.modulation[0][kModSize] = 0.1f;
  snapshot.modulation[1][kModSize] = 0.4f;
  publishLive();
  Knob& size1 = cardKnob(0, LayerCard::kSize);
  Knob& size2 = cardKnob(1, LayerCard::kSize);
  Knob& note = frameOf<TessaloomUI::EnvelopeCard>(*editor).noteOffsetKnob();
  EXPECT_NEAR(size1.modAmount, share(kV1Size, 0.1f), 1e-6);
  EXPECT_NEAR(size2.modAmount, share(kV2Size, 0.4f), 1e-6);
  // Layer 2's spectral stage is on before layer 2 is selected; it moves no ring.
  setPlain(kV2SpecOn, 1);
  editor->showDisplay(kDisplayAllValues);
  // The amounts stay as they are and nothing is published: the switch alone decides what the rings show.
  selectLayerInHeader(1);
  EXPECT_NEAR(size1.modAmount, share(kV1Size, 0.1f), 1e-6);
  EXPECT_NEAR(size2.modAmount, share(kV2Size, 0.4f), 1e-6);
  EXPECT_EQ(note.modAmount, 0.0f) << "the one control that follows the selection is no modulation destination";
}
}  // namespace
}  // namespace TessaloomTest
