// The editor's floating layer: the per-layer popups write their layer's parameters, the openers load and show them
// and hide the right siblings, the backdrop closes everything, and the global Morph and LFO Speed knobs keep a
// value per selected layer.
#include "tests/ui/editor/EditorFixture.h"
#include "tests/ui/editor/SectionsInTree.h"

#include "params/EParams.h"
#include "ui/controls/Button.h"
#include "ui/controls/Dropdown.h"
#include "ui/controls/Knob.h"
#include "ui/controls/Toggle.h"
#include "ui/editor/sections/InteractionSection.h"
#include "ui/editor/sections/LayerSection.h"
#include "ui/panels/ControllersPanel.h"
#include "ui/panels/HeadsPopup.h"
#include "ui/panels/LivePopups.h"
#include "ui/panels/MidiSettingsPopup.h"
#include "ui/panels/MorphSettingsPopup.h"
#include "ui/panels/PitchModePopup.h"
#include "ui/panels/Popovers.h"

namespace TessaloomTest
{
namespace
{
using TessaloomUI::HeadsPopup;
using TessaloomUI::Knob;
using TessaloomUI::MorphSettingsPopup;
using TessaloomUI::TessaloomEditor;

class PopupWiring : public EditorFixture
{
protected:
  PopupWiring()
  {
    open();
    editor->setBounds(0, 0, 1280, 752);
  }

  MorphSettingsPopup& morphPopup()
  {
    return *dynamic_cast<MorphSettingsPopup*>(EditorProbe::morphSettingsPopup(*editor));
  }
  Knob* globalKnob(int parameter) { return EditorProbe::findBinding(*editor, parameter)->knob; }
};

TEST_F(PopupWiring, PopupsStartHiddenOnTopAndTheMidiCardAndControllersPanelClosed)
{
  for (visage::Frame* popup :
       {static_cast<visage::Frame*>(EditorProbe::popupBackdrop(*editor)), EditorProbe::morphSettingsPopup(*editor),
        static_cast<visage::Frame*>(EditorProbe::liveLengthPopup(*editor)),
        static_cast<visage::Frame*>(EditorProbe::pitchModePopup(*editor)),
        static_cast<visage::Frame*>(EditorProbe::headsPopup(*editor)),
        static_cast<visage::Frame*>(EditorProbe::liveFeedbackPopup(*editor))})
  {
    ASSERT_NE(popup, nullptr);
    EXPECT_FALSE(popup->isVisible());
    EXPECT_TRUE(popup->isOnTop());
  }
  auto* midi = dynamic_cast<TessaloomUI::MidiSettingsPopup*>(EditorProbe::midiSettingsPopup(*editor));
  ASSERT_NE(midi, nullptr);
  EXPECT_FALSE(midi->isOpen());
  EXPECT_TRUE(midi->bounds().isEmpty());
  ASSERT_NE(EditorProbe::controllersPanel(*editor), nullptr);
  EXPECT_FALSE(EditorProbe::controllersPanel(*editor)->isOpen());
  ASSERT_NE(EditorProbe::controllersButton(*editor), nullptr);
  EXPECT_EQ(EditorProbe::controllersButton(*editor)->label, "Controllers");
}

TEST_F(PopupWiring, HeadPresetWritesItsRowAndReloadsThePopup)
{
  setPlain(kV2Head2Size, 0.7);
  setPlain(kV2Head3Size, 0.2);
  EditorProbe::openHeadsPopup(*editor, 1);
  ASSERT_TRUE(EditorProbe::headsPopup(*editor)->isVisible());
  host.ClearRecords();
  EditorProbe::headsPopup(*editor)->onPresetChoose(1, 4);  // "Fifths"
  const std::vector<std::pair<int, double>> expected = {
    {kV2HeadCount, 2},     {kV2Head2Pitch, 7},    {kV2Head3Pitch, 0}, {kV2Head2Speed, 0}, {kV2Head3Speed, 0},
    {kV2Head2Spread, 0.3}, {kV2Head3Spread, 0.3}, {kV2Head2Level, 1}, {kV2Head3Level, 1}};
  const auto sent = gestures();
  ASSERT_EQ(sent.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i)
  {
    EXPECT_EQ(sent[i].first, expected[i].first) << i;
    EXPECT_NEAR(value(expected[i].first), expected[i].second, 1e-6) << i;
  }
  EXPECT_NEAR(value(kV2Head2Size), 0.7, 1e-6) << "sizes are left";
  EXPECT_EQ(EditorProbe::headsPopup(*editor)->headCount(), 2);
  EXPECT_EQ(EditorProbe::headsPopup(*editor)->layer, 1);

  host.ClearRecords();
  for (int bad : {-1, 6})
    EditorProbe::headsPopup(*editor)->onPresetChoose(1, bad);
  EXPECT_TRUE(host.ParamEvents().empty());
}

TEST_F(PopupWiring, HeadEditsGoToTheHeadAndFieldOfTheLayer)
{
  using Field = HeadsPopup::Field;
  struct Case
  {
    int layer, head;
    Field field;
    float value;
    int parameter;  // -1: nothing written
  };
  for (const Case& c : {Case{0, 1, Field::Pitch, 0.5f, kV1Head1Level}, Case{1, 2, Field::Size, 0.9f, kV2Head2Size},
                        Case{1, 2, Field::Spread, 0.4f, kV2Head2Spread}, Case{0, 3, Field::Speed, 0.2f, kV1Head3Speed},
                        Case{0, 3, Field::Pitch, 5.0f, kV1Head3Pitch}, Case{1, 3, Field::Level, 0.3f, kV2Head3Level},
                        Case{0, 2, static_cast<Field>(7), 0.3f, -1}})
  {
    host.ClearRecords();
    EditorProbe::headsPopup(*editor)->onHeadValueChange(c.layer, c.head, c.field, c.value);
    const auto sent = gestures();
    if (c.parameter < 0)
    {
      EXPECT_TRUE(sent.empty());
      continue;
    }
    ASSERT_EQ(sent.size(), 1u) << c.parameter;
    EXPECT_EQ(sent[0].first, c.parameter);
    EXPECT_NEAR(value(c.parameter), c.value, 1e-5);
  }
  EditorProbe::headsPopup(*editor)->onStaggerChange(1, 0.25f);
  EXPECT_NEAR(value(kV2HeadStagger), 0.25, 1e-6);
  EditorProbe::headsPopup(*editor)->onHeadCountChange(0, 3);
  EXPECT_EQ(value(kV1HeadCount), 3.0);
}

TEST_F(PopupWiring, MorphTargetOffClearsItsRingAtOnceAndOnWaitsForTheNextUpdate)
{
  std::vector<std::tuple<int, int, bool>> reported;
  EditorProbe::onMorphTarget(*editor) = [&](int layer, int target, bool on)
  { reported.emplace_back(layer, target, on); };
  Knob* jitter2 = &layerSectionOf<TessaloomUI::LayerSection>(*editor, 1).knob(TessaloomUI::LayerSection::kJitter);
  jitter2->modAmount2 = 0.5f;
  morphPopup().onTargetChange(1, 0, true);
  EXPECT_TRUE(EditorProbe::morphTargets(*editor)[1][0]);
  EXPECT_EQ(jitter2->modAmount2, 0.5f);
  morphPopup().onTargetChange(1, 0, false);
  EXPECT_FALSE(EditorProbe::morphTargets(*editor)[1][0]);
  EXPECT_EQ(jitter2->modAmount2, 0.0f);
  morphPopup().onTargetChange(2, 0, true);  // no such layer: reported, not stored
  EXPECT_EQ(reported.size(), 3u);
  EXPECT_EQ(reported.back(), std::make_tuple(2, 0, true));
}

TEST_F(PopupWiring, MorphSettingsToggleLoadsTheLayerAndTogglesWithTheBackdrop)
{
  EditorProbe::morphTargets(*editor)[1][3] = true;
  EditorProbe::toggleMorphSettingsPopup(*editor, 1);
  EXPECT_TRUE(morphPopup().isVisible());
  EXPECT_TRUE(EditorProbe::popupBackdrop(*editor)->isVisible());
  EXPECT_EQ(morphPopup().layer, 1);
  EXPECT_TRUE(morphPopup().targetToggle(3).on);
  EXPECT_EQ(morphPopup().targetToggle(0).onColour, 0xFF527F65u);
  EditorProbe::toggleMorphSettingsPopup(*editor, 1);
  EXPECT_FALSE(morphPopup().isVisible());
  EXPECT_FALSE(EditorProbe::popupBackdrop(*editor)->isVisible());
}

TEST_F(PopupWiring, OpenersHideOnlyTheirSiblings)
{
  EditorProbe::openHeadsPopup(*editor, 0);
  EditorProbe::openPitchModePopup(*editor, 0);
  EXPECT_TRUE(EditorProbe::headsPopup(*editor)->isVisible()) << "the pitch mode popup opens over the heads popup";
  EXPECT_TRUE(EditorProbe::pitchModePopup(*editor)->isVisible());
  EditorProbe::openHeadsPopup(*editor, 1);
  EXPECT_FALSE(EditorProbe::pitchModePopup(*editor)->isVisible());

  setPlain(kV2LiveFB, 0.35);
  EditorProbe::openLiveLengthPopup(*editor, 1);
  EditorProbe::openLiveFeedbackPopup(*editor, 1);
  EXPECT_FALSE(EditorProbe::liveLengthPopup(*editor)->isVisible());
  EXPECT_TRUE(EditorProbe::liveFeedbackPopup(*editor)->isVisible());
  EXPECT_EQ(EditorProbe::liveFeedbackPopup(*editor)->layer, 1);
  EXPECT_NEAR(EditorProbe::liveFeedbackPopup(*editor)->feedbackSlider().value, 35.0f, 1e-4);
  EXPECT_TRUE(EditorProbe::headsPopup(*editor)->isVisible());
  EXPECT_TRUE(EditorProbe::popupBackdrop(*editor)->isVisible());
}

TEST_F(PopupWiring, BackdropClickClosesEverythingAndUnlightsControllers)
{
  EditorProbe::toggleControllersPanel(*editor);
  ASSERT_TRUE(EditorProbe::controllersPanel(*editor)->isOpen());
  EXPECT_TRUE(EditorProbe::controllersButton(*editor)->lit);
  EditorProbe::openHeadsPopup(*editor, 0);
  EditorProbe::openLiveLengthPopup(*editor, 0);
  EditorProbe::toggleMorphSettingsPopup(*editor, 0);
  visage::MouseEvent press;
  EditorProbe::popupBackdrop(*editor)->mouseDown(press);
  EXPECT_FALSE(EditorProbe::controllersPanel(*editor)->isOpen());
  EXPECT_FALSE(EditorProbe::controllersButton(*editor)->lit);
  for (visage::Frame* popup :
       {EditorProbe::morphSettingsPopup(*editor), static_cast<visage::Frame*>(EditorProbe::headsPopup(*editor)),
        static_cast<visage::Frame*>(EditorProbe::liveLengthPopup(*editor)),
        static_cast<visage::Frame*>(EditorProbe::popupBackdrop(*editor))})
    EXPECT_FALSE(popup->isVisible());

  // The Controllers button toggles.
  EditorProbe::toggleControllersPanel(*editor);
  EditorProbe::toggleControllersPanel(*editor);
  EXPECT_FALSE(EditorProbe::controllersPanel(*editor)->isOpen());
  EXPECT_FALSE(EditorProbe::controllersButton(*editor)->lit);
  EXPECT_FALSE(EditorProbe::popupBackdrop(*editor)->isVisible());
}

TEST_F(PopupWiring, ClosingAllEndsTheAdvancedPopoverAsTheUsersChoice)
{
  auto& interaction = sectionOf<TessaloomUI::InteractionSection>(*editor);
  visage::Frame* advanced = &interaction.advancedPopover();
  setPlain(kVIEnabled, 1.0);
  showPage(TessaloomEditor::kPageSynth);
  interaction.setAdvanced(true);
  ASSERT_TRUE(interaction.popoverOpen());
  advanced->setBounds(10, 10, 100, 100);
  EditorProbe::closeAllPopups(*editor);
  EXPECT_FALSE(interaction.popoverOpen());
  EXPECT_FALSE(advanced->isVisible());
  EXPECT_TRUE(advanced->bounds().isEmpty());
  EXPECT_FALSE(interaction.advanced());
  EXPECT_TRUE(interaction.advancedChosen());
  EXPECT_FALSE(interaction.advancedToggle().on);
}

TEST_F(PopupWiring, PitchModeChoiceShowsTheScaleInTheTextureSectionWithOneWrite)
{
  auto* scale2 = dynamic_cast<TessaloomUI::Dropdown*>(sectionControlOf(*editor, kV2VarScale));
  ASSERT_NE(scale2, nullptr);
  EditorProbe::openPitchModePopup(*editor, 1);
  host.ClearRecords();
  EditorProbe::pitchModePopup(*editor)->onChange(1, 0, 4, 2, 1);  // "Dorian"
  EXPECT_EQ(scale2->selectedIndex, 4);
  EXPECT_EQ(scale2->items()[4], "Dorian");
  EXPECT_EQ(dynamic_cast<TessaloomUI::Dropdown*>(sectionControlOf(*editor, kV1VarScale))->selectedIndex,
            static_cast<int>(value(kV1VarScale)));
  const std::vector<int> order = {kV2PitchMode, kV2VarScale, kV2Key, kV2NoteMode};
  const auto sent = gestures();
  ASSERT_EQ(sent.size(), order.size());
  for (std::size_t i = 0; i < order.size(); ++i)
    EXPECT_EQ(sent[i].first, order[i]);
  EXPECT_EQ(value(kV2VarScale), 4.0);
}

TEST_F(PopupWiring, LiveLengthAndFeedbackWriteTheirLayer)
{
  EditorProbe::liveLengthPopup(*editor)->onChange(1, 1, 3, 4.5f);
  EXPECT_EQ(value(kV2LiveLenMode), 1.0);
  EXPECT_EQ(value(kV2LiveLenDiv), 3.0);
  EXPECT_NEAR(value(kV2LiveLen), 4.5, 1e-5);
  EditorProbe::liveFeedbackPopup(*editor)->onChange(0, 0.6f);
  EXPECT_NEAR(value(kV1LiveFB), 0.6, 1e-6);
}

TEST_F(PopupWiring, GlobalMorphKnobRemembersAValuePerSelectedLayer)
{
  Knob* morph = globalKnob(kMacroKnob);
  Knob* speed = globalKnob(kMorphLfoRate);
  ASSERT_NE(morph, nullptr);
  ASSERT_NE(speed, nullptr);
  EditorProbe::setSelectedLayer(*editor, 1);
  morph->setValue(0.8f, true);
  speed->setValue(0.2f, true);
  EXPECT_FLOAT_EQ(EditorProbe::macroCache(*editor)[1], 0.8f);
  EXPECT_FLOAT_EQ(EditorProbe::lfoSpeedCache(*editor)[1], 0.2f);
  EXPECT_EQ(EditorProbe::macroCache(*editor)[0], 0.0f);
  EXPECT_NEAR(value(kMacroKnob), 0.8, 1e-6);
  EXPECT_NEAR(value(kMorphLfoRate), 0.2, 1e-6);

  host.ClearRecords();
  EditorProbe::setSelectedLayer(*editor, 0);
  EXPECT_EQ(morph->value(), 0.0f);
  EXPECT_EQ(speed->value(), 0.0f);
  EXPECT_TRUE(host.ParamEvents().empty()) << "selecting shows the cache and writes nothing";
}
}  // namespace
}  // namespace TessaloomTest
