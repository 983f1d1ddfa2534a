// Section states, page visibility, the header and live displays of the full refresh, the outside-click rule and
// the preset menu.
#include "tests/ui/editor/EditorFixture.h"

#include "platform/visage/FrameHost.h"
#include "ui/controls/Button.h"
#include "ui/controls/Knob.h"
#include "ui/controls/LiveBadge.h"
#include "ui/controls/PitchReadout.h"
#include "ui/controls/SegmentedControl.h"
#include "ui/controls/Slider.h"
#include "ui/controls/Toggle.h"
#include "ui/controls/WaveformDisplay.h"

#include <array>

namespace TessaloomTest
{
namespace
{
using TessaloomUI::TessaloomEditor;

// A frame handed to the editor the way a section builder hands it over: owned by the tree.
template <class T> T* give(TessaloomEditor& editor)
{
  auto frame = std::make_unique<T>();
  T* raw = frame.get();
  editor.addChild(std::unique_ptr<visage::Frame>(std::move(frame)));
  return raw;
}

TEST_F(EditorFixture, PagesShowOnlyTheirOwnControls)
{
  open();
  TessaloomUI::Knob* size = editor->makeParamKnob("Size", kV1Size, 0, 0.001f, 1.5f, 0);
  TessaloomUI::Knob* tilt = editor->makeParamKnob("Tilt", kV1Tilt, 86, 0, 1, 0);
  TessaloomUI::Knob* follow = editor->makeLayerKnob("Follow", kVIFollow, 0, 1, 0);
  TessaloomUI::Knob* lag = editor->makeLayerKnob("Lag", kVIFollowLag, 0.5f, 80, 0);
  TessaloomUI::Knob* delayMix = editor->makeLayerKnob("Mix", kDelayMix, 0, 1, 0);
  TessaloomUI::Slider* trim = editor->makeSlider("L1 trim", kV1LayerTrim, -70, 12);
  TessaloomUI::Knob* pan = editor->makeKnob("Pan", kV2Pan, -1, 1);
  visage::Frame* modPanel = give<visage::Frame>(*editor);
  editor->pageFrames[TessaloomEditor::kPageMod].push_back(modPanel);
  visage::Frame* waveform = give<visage::Frame>(*editor);
  editor->alwaysShownFrames.push_back(waveform);
  auto* layerSelector = give<TessaloomUI::SegmentedControl>(*editor);
  editor->layerSelector = layerSelector;

  struct Case
  {
    int page;
    std::vector<visage::Frame*> shown;
  };
  const std::vector<visage::Frame*> all = {size, tilt, follow, lag, delayMix, trim, pan, modPanel};
  for (const Case& c :
       {Case{TessaloomEditor::kPageGrain, {size, trim, pan}}, Case{TessaloomEditor::kPageTexture, {tilt}},
        Case{TessaloomEditor::kPageSynth, {follow}}, Case{TessaloomEditor::kPageFx, {delayMix}},
        Case{TessaloomEditor::kPageMod, {modPanel}}, Case{7, {}}})
  {
    editor->pageIndex = c.page;
    editor->updatePageVisibility();
    for (visage::Frame* f : all)
      EXPECT_EQ(f->isVisible(), std::find(c.shown.begin(), c.shown.end(), f) != c.shown.end()) << c.page;
    EXPECT_TRUE(waveform->isVisible());
    EXPECT_FALSE(layerSelector->isVisible());
  }
  editor->interactionAdvanced = true;
  editor->pageIndex = TessaloomEditor::kPageSynth;
  editor->updatePageVisibility();
  EXPECT_TRUE(lag->isVisible()) << "the advanced controls show with the advanced popover";
}

TEST_F(EditorFixture, LeavingTheSynthPageClosesPopoversAndReturningReopensTheAdvancedOne)
{
  open();
  visage::Frame* advanced = give<visage::Frame>(*editor);
  visage::Frame* more = give<visage::Frame>(*editor);
  auto* backdrop = give<TessaloomEditor::PopupBackdrop>(*editor);
  editor->advancedPopover = advanced;
  editor->layerFrames[0].spectralMorePopover = more;
  editor->layerFrames[0].spectralMoreOpen = true;
  editor->popupBackdrop = backdrop;
  more->setBounds(10, 10, 100, 100);
  editor->interactionAdvanced = true;

  editor->pageIndex = TessaloomEditor::kPageSynth;
  editor->updatePageVisibility();
  EXPECT_TRUE(advanced->isVisible());
  EXPECT_TRUE(advanced->isOnTop());
  EXPECT_TRUE(backdrop->isVisible());

  editor->pageIndex = TessaloomEditor::kPageFx;
  editor->updatePageVisibility();
  EXPECT_FALSE(advanced->isVisible());
  EXPECT_EQ(advanced->bounds(), (visage::Bounds{0, 0, 0, 0}));
  EXPECT_FALSE(backdrop->isVisible());
  EXPECT_FALSE(editor->layerFrames[0].spectralMoreOpen);
  EXPECT_EQ(more->bounds(), (visage::Bounds{0, 0, 0, 0}));

  editor->interactionAdvanced = false;
  editor->pageIndex = TessaloomEditor::kPageSynth;
  editor->updatePageVisibility();
  EXPECT_FALSE(advanced->isVisible()) << "only while the advanced flag is set";
}

TEST_F(EditorFixture, StretchEngineDimsGrainOnlyControlsUnlessPlayedAsAnInstrument)
{
  openBare();
  TessaloomUI::Knob* density = editor->makeParamKnob("Density", kV1Density, 86, 1, 512, 0);
  TessaloomUI::Knob* size = editor->makeParamKnob("Size", kV1Size, 86, 0.001f, 1.5f, 0);
  editor->layerFrames[1].grainOnlyKnobs.push_back(density);
  TessaloomUI::Slider* attack = editor->makeLayerSlider("A", kV1AmpAtk, 0.001f, 10);
  auto* engine = give<TessaloomUI::SegmentedControl>(*editor);
  editor->layerFrames[1].engineSwitch = engine;

  setPlain(kV2PlaybackEngine, 1);
  editor->refreshEngineState();
  EXPECT_FALSE(density->isActive());
  EXPECT_TRUE(size->isActive());
  EXPECT_EQ(engine->selectedIndex, 1);
  EXPECT_TRUE(attack->active) << "layer 1 still plays grains";

  setPlain(kV1PlaybackEngine, 1);
  editor->refreshEngineState();
  EXPECT_FALSE(attack->active) << "both layers stretching: no envelopes";
  EXPECT_FLOAT_EQ(attack->alphaTransparency(), 0.4f);

  setPlain(kPlayMode, 1);
  editor->refreshEngineState();
  EXPECT_TRUE(density->isActive());
  EXPECT_TRUE(attack->active);
  EXPECT_FLOAT_EQ(engine->alphaTransparency(), 0.4f) << "the engine switch is dimmed in Instrument mode";
}

TEST_F(EditorFixture, SpectralStripDimsWhileOffAndHoldsClarityPartialsAndScanWhileFrozen)
{
  openBare();
  TessaloomUI::Knob* tilt = editor->makeParamKnob("Tilt", kV1SpectralTilt, 0, -1, 1, 0);
  TessaloomUI::Knob* partials = editor->makeParamKnob("Partials", kV1Partials, 0, 0, 1, 0);
  TessaloomUI::Knob* scan = editor->makeParamKnob("Scan", kV1Scan, 0, 0, 1, 0);
  auto* readout = give<TessaloomUI::PitchReadout>(*editor);
  editor->layerFrames[0].pitchReadout = readout;
  setPlain(kV1SpecOn, 0);
  setPlain(kV1SpecFreeze, 1);
  setPlain(kV1Partials, 0);
  editor->noCapture[0] = false;
  editor->refreshSectionStates();
  EXPECT_FLOAT_EQ(tilt->alphaTransparency(), 0.35f);
  EXPECT_FLOAT_EQ(partials->alphaTransparency(), 1.0f);
  EXPECT_FLOAT_EQ(scan->alphaTransparency(), 1.0f);
  EXPECT_TRUE(readout->dimmed);
  editor->noCapture[0] = true;
  editor->refreshSectionStates();
  EXPECT_FLOAT_EQ(scan->alphaTransparency(), 0.35f) << "nothing captured to scan";
}

TEST_F(EditorFixture, TheSpectrumFeedDimsTheStripForSwitchesAndCapturesChangedElsewhere)
{
  openBare();
  TessaloomUI::Knob* tilt = editor->makeParamKnob("Tilt", kV1SpectralTilt, 0, -1, 1, 0);
  TessaloomUI::Knob* scan = editor->makeParamKnob("Scan", kV1Scan, 0, 0, 1, 0);
  std::array<float, 1024> bins{};
  std::array<bool, 8> filled{};
  filled[2] = true;
  const auto feed = [&] { editor->updateSpectrum(0, bins.data(), nullptr, filled.data(), 0, 0.f, false, -1); };
  setPlain(kV1SpecOn, 1);
  setPlain(kV1SpecFreeze, 1);
  feed();
  EXPECT_FLOAT_EQ(tilt->alphaTransparency(), 1.0f);
  EXPECT_FLOAT_EQ(scan->alphaTransparency(), 1.0f);
  // The host switches the stage off: the next feed dims the strip.
  setPlain(kV1SpecOn, 0);
  feed();
  EXPECT_FLOAT_EQ(tilt->alphaTransparency(), 0.35f);
  setPlain(kV1SpecOn, 1);
  filled[2] = false;
  feed();
  EXPECT_FLOAT_EQ(tilt->alphaTransparency(), 1.0f);
  EXPECT_FLOAT_EQ(scan->alphaTransparency(), 0.35f) << "the capture was cleared: nothing to scan";
}

TEST_F(EditorFixture, FullRefreshSetsHeaderTogglesAndLiveDisplays)
{
  setPlain(kPlayMode, 1);
  setPlain(kV2Mute, 1);
  setPlain(kV2Buffer, 1);
  setPlain(kInputMode, 1);
  setPlain(kV1HeadCount, 5);
  setPlain(kV2LiveLenMode, 1);
  setPlain(kV2LiveLenDiv, 5);
  setPlain(kV2LiveFB, 0.125);
  open();
  editor->instToggle = give<TessaloomUI::Toggle>(*editor);
  editor->midiToggle = give<TessaloomUI::Toggle>(*editor);
  editor->muteToggles = {give<TessaloomUI::Toggle>(*editor), give<TessaloomUI::Toggle>(*editor)};
  editor->recordButton = give<TessaloomUI::Button>(*editor);
  editor->layerFrames[0].headsButton = give<TessaloomUI::Button>(*editor);
  auto* waveform = give<TessaloomUI::WaveformDisplay>(*editor);
  editor->waveform = waveform;
  waveform->setBounds(0, 100, 800, 300);
  waveform->setLinkToggle(std::make_unique<TessaloomUI::Toggle>())->on = true;
  editor->makeParamKnob("Size", kV1Size, 0, 0.001f, 1.5f, 0);
  editor->makeParamKnob("Size", kV1Size, 86, 0.001f, 1.5f, 0);
  setPlain(kV1Size, 0.7505);
  setPlain(kV2Size, 0.001);

  editor->refreshAll();
  EXPECT_TRUE(editor->instToggle->on);
  EXPECT_TRUE(editor->midiToggle->on);
  EXPECT_FALSE(editor->muteToggles[0]->on);
  EXPECT_TRUE(editor->muteToggles[1]->on);
  EXPECT_FALSE(waveform->linkToggle()->on) << "an independent layer 2 buffer shows the link off";
  EXPECT_TRUE(editor->recording);
  EXPECT_TRUE(editor->recordButton->lit);
  EXPECT_EQ(editor->layerFrames[0].headsButton->label, "Heads: 3 active");
  // Each lane shows its own layer's grain size.
  EXPECT_NEAR(waveform->lane(0).grainSizeFraction, 0.5f, 1e-6);
  EXPECT_FLOAT_EQ(waveform->lane(1).grainSizeFraction, 0.0f);

  editor->updateLiveLengthLabel(1);
  EXPECT_EQ(waveform->lane(1).badgeA->text, "8 bars");
  EXPECT_EQ(waveform->lane(1).badgeB->text, "FB 13%");
  setPlain(kV1LiveLenMode, 0);
  setPlain(kHostSync, 0);
  editor->updateLiveLengthLabel(0);
  EXPECT_EQ(waveform->lane(0).badgeA->text, "6.0s");

  editor->setWaveformFileName("loop.wav");
  EXPECT_EQ(waveform->fileName, "loop.wav");
}

TEST_F(EditorFixture, OutsideClicksCloseTheMorphAndMidiPopups)
{
  open();
  visage::Frame* morph = give<visage::Frame>(*editor);
  visage::Frame* midi = give<visage::Frame>(*editor);
  auto* backdrop = give<TessaloomEditor::PopupBackdrop>(*editor);
  editor->morphSettingsPopup = morph;
  editor->midiSettingsPopup = midi;
  editor->popupBackdrop = backdrop;
  morph->setBounds(100, 100, 200, 200);
  midi->setBounds(600, 100, 220, 340);
  backdrop->setVisible(false);
  visage::FrameHost window(*editor);
  auto click = [&](float x, float y)
  {
    visage::MouseEvent e;
    e.position = {x, y};
    editor->mouseDown(e);
  };
  click(150, 150);
  EXPECT_TRUE(morph->isVisible()) << "inside";
  backdrop->setVisible(true);
  click(50, 50);
  EXPECT_FALSE(morph->isVisible());
  EXPECT_FALSE(backdrop->isVisible());
  EXPECT_FALSE(midi->isVisible()) << "the MIDI card closes too";
  backdrop->setVisible(true);
  click(50, 50);
  EXPECT_TRUE(backdrop->isVisible()) << "a hidden morph popup leaves the backdrop alone";
  midi->setVisible(true);
  click(300, 300);  // the morph popup's edge counts as outside: x - left equals the width
  EXPECT_FALSE(midi->isVisible());
  EXPECT_TRUE(backdrop->isVisible());
}

TEST_F(EditorFixture, PresetMenuReusesOneDropdownAndTheLatestCallback)
{
  open();
  std::vector<int> chosen;
  editor->showPresetDropdown({{"A", 1, {}}, {"B", 2, {}}}, [&](int id) { chosen.push_back(id); });
  TessaloomUI::Dropdown* first = editor->presetDropdown;
  visage::PopupMenu::takeShownMenus();
  editor->showPresetDropdown({{"C", 3, {}}}, [&](int id) { chosen.push_back(100 + id); });
  EXPECT_EQ(editor->presetDropdown, first);
  auto shown = visage::PopupMenu::takeShownMenus();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(shown[0].choose(3));
  EXPECT_EQ(chosen, (std::vector<int>{103}));
}
}  // namespace
}  // namespace TessaloomTest
