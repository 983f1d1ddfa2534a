// Modulation rings and glows and the MIDI-learn targets of both layers.
#include "tests/ui/editor/EditorFixture.h"

#include "tests/ui/editor/SectionsInTree.h"
#include "ui/editor/sections/SpectralSection.h"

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
using TessaloomUI::TessaloomEditor;

TEST_F(EditorFixture, LearnTargetsNameTheParameterEachKnobEditsOnBothLayers)
{
  open();
  struct Learnable
  {
    int type;
    const char* layer1;
    const char* layer2;
  };
  const Learnable table[] = {
    {kV1Position, "V1Position", "V2Position"},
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
    // Layer 2's envelope depth has no stable id: its knob offers no learning rather than layer 1's.
    {kV1FilterEnvDepth, "V1FilterEnvDepth", ""},
    {kV1Macro, "V1Macro", "V2Macro"},
    {kV1Tilt, "", ""},
  };
  std::vector<std::pair<Knob*, std::string>> expected;
  for (const Learnable& l : table)
    for (int layer = 0; layer < 2; ++layer)
    {
      const int p = l.type + 86 * layer;
      Knob* knob =
        EditorProbe::makeParamKnob(*editor, "k", l.type, 86 * layer, static_cast<float>(GetParamInfo(p).minValue),
                                   static_cast<float>(GetParamInfo(p).maxValue), 0);
      expected.emplace_back(knob, layer == 0 ? l.layer1 : l.layer2);
    }
  // The master strip's pans learn their own layer's pan.
  expected.emplace_back(&masterStrip().pan(0), "V1Pan");
  expected.emplace_back(&masterStrip().pan(1), "V2Pan");
  // A layer-scoped knob learns whichever layer it edits now.
  Knob* routed = EditorProbe::makeLayerKnob(*editor, "Position", kV1Position, 0, 1, 0);

  std::vector<std::string> learned;
  EditorProbe::onLearn(*editor) = [&](const std::string& id) { learned.push_back(id); };
  EditorProbe::assignLearnTargets(*editor);
  for (const auto& [knob, id] : expected)
  {
    EXPECT_EQ(knob->learnTarget, id);
    if (!id.empty())
    {
      EXPECT_NE(FindParamIdByString(id), -1) << id << " is a stable id the plug-in can learn";
    }
  }
  EXPECT_EQ(routed->learnTarget, "V1Position");
  EditorProbe::setSelectedLayer(*editor, 1);
  EXPECT_EQ(routed->learnTarget, "V2Position");

  // Choosing "Learn MIDI" on layer 2's Density knob asks the plug-in to learn layer 2's Density.
  Knob* density2 = expected[2 * 4 + 1].first;
  density2->setBounds(10, 10, 60, 80);
  visage::FrameHost window(*editor);
  window.mouseDown({40, 40}, visage::kMouseButtonRight, 0, 0.0);
  window.mouseUp({40, 40}, visage::kMouseButtonRight, 0);
  auto shown = visage::PopupMenu::takeShownMenus();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(shown[0].choose(1));
  EXPECT_EQ(learned, (std::vector<std::string>{"V2Density"}));
}

TEST_F(EditorFixture, ModulationRingsAndGlowsFollowTheAmountsOnceReady)
{
  openBare();
  Knob* cutoff1 = EditorProbe::makeParamKnob(*editor, "Cutoff", kV1FilterCutoff, 0, 20, 20000, 0);
  Knob* size2 = EditorProbe::makeParamKnob(*editor, "Size", kV1Size, 86, 0.001f, 1.5f, 0);
  Knob* delayMix = EditorProbe::makeLayerKnob(*editor, "Mix", kDelayMix, 0, 1, 0);
  TessaloomUI::Toggle* freeze1 = EditorProbe::makeParamToggle(*editor, "Freeze", kV1SpecFreeze, 0);
  EditorProbe::modulationAmounts(*editor)[0][9] = 1.0f;  // cutoff up one octave
  EditorProbe::modulationAmounts(*editor)[1][3] = 0.7495f;  // half of layer 2's Size range
  EditorProbe::modulationAmounts(*editor)[0][22] = 0.25f;  // delay mix
  EditorProbe::modulationAmounts(*editor)[0][31] = -1.5f;  // freeze of layer 1, negative
  EditorProbe::refreshModulationRings(*editor);
  EXPECT_EQ(cutoff1->modAmount, 0.0f) << "nothing before the idle tick has written the amounts";

  EditorProbe::modulationReady(*editor) = true;
  EditorProbe::refreshModulationRings(*editor);
  EXPECT_NEAR(cutoff1->modAmount, 4.0f / std::log2(1000.0f), 1e-6);
  EXPECT_NEAR(size2->modAmount, 0.5f, 1e-6);
  EXPECT_NEAR(delayMix->modAmount, 0.25f, 1e-6);
  EXPECT_FLOAT_EQ(freeze1->glow, 1.0f) << "absolute amount, capped at 1";

  EditorProbe::setModulationAmount(*editor, kV2Size, 0.3f, true);
  EXPECT_FLOAT_EQ(size2->modAmount2, 0.3f);
  EXPECT_NEAR(size2->modAmount, 0.5f, 1e-6) << "the morph ring is the second ring";
  EditorProbe::setModulationAmount(*editor, kV1SpecFreeze, 0.2f, true);
  EXPECT_FLOAT_EQ(freeze1->glow, 1.0f) << "toggles have no morph ring";
}

TEST_F(EditorFixture, EachSpectralStripShowsItsOwnLayersModulation)
{
  open();
  EditorProbe::modulationAmounts(*editor)[1][29] = 0.5f;  // layer 2's character, on the clarity knob
  EditorProbe::modulationAmounts(*editor)[0][31] = 0.3f;  // layer 1's freeze, a glow on its switch
  EditorProbe::modulationReady(*editor) = true;
  EditorProbe::refreshModulationRings(*editor);
  auto& strip1 = layerSectionOf<TessaloomUI::SpectralSection>(*editor, 0);
  auto& strip2 = layerSectionOf<TessaloomUI::SpectralSection>(*editor, 1);
  EXPECT_NEAR(strip2.clarityKnob().modAmount,
              0.5f / static_cast<float>(GetParamInfo(kV2SpecChar).maxValue - GetParamInfo(kV2SpecChar).minValue), 1e-6);
  EXPECT_EQ(strip1.clarityKnob().modAmount, 0.0f);
  EXPECT_FLOAT_EQ(dynamic_cast<TessaloomUI::Toggle&>(*sectionControlOf(*editor, kV1SpecFreeze)).glow, 0.3f);
  EXPECT_FLOAT_EQ(dynamic_cast<TessaloomUI::Toggle&>(*sectionControlOf(*editor, kV2SpecFreeze)).glow, 0.0f);
}

TEST_F(EditorFixture, ALayerSwitchShowsTheOtherLayersModulationOnTheSharedKnobs)
{
  openBare();
  Knob* position = EditorProbe::makeLayerKnob(*editor, "Position", kV1Position, 0, 1, 0);
  EditorProbe::modulationAmounts(*editor)[0][0] = 0.1f;
  EditorProbe::modulationAmounts(*editor)[1][0] = 0.4f;
  EditorProbe::modulationReady(*editor) = true;
  EditorProbe::refreshModulationRings(*editor);
  EXPECT_NEAR(position->modAmount, 0.1f, 1e-6);
  // Layer 2's spectral stage alone is on, so the spectral strip already shows layer 2 when layer 2 is selected.
  setPlain(kV2SpecOn, 1);
  EditorProbe::syncSpectralLayer(*editor);
  ASSERT_EQ(EditorProbe::spectralLayer(*editor), 1);
  // The amounts stay as they are, so the idle tick leaves the rings alone: the switch itself moves them.
  EditorProbe::setSelectedLayer(*editor, 1);
  EXPECT_NEAR(position->modAmount, 0.4f, 1e-6);
}
}  // namespace
}  // namespace TessaloomTest
