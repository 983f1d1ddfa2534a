// Section states, page visibility, the header and live displays of the full refresh, the outside-click rule and
// the preset menu.
#include "storage/presets/PresetFile.h"
#include "tests/ui/editor/CardsInTree.h"
#include "tests/ui/editor/EditorFixture.h"
#include "tests/ui/editor/PlugEditorFixture.h"
#include "tests/ui/editor/PopupOpeners.h"

#include "ui/editor/cards/SpectralCard.h"

#include "platform/visage/FrameHost.h"
#include "platform/visage/FrameRenderer.h"
#include "platform/visage/Image.h"
#include "ui/controls/Button.h"
#include "ui/controls/Dropdown.h"
#include "ui/controls/Knob.h"
#include "ui/controls/LiveBadge.h"
#include "ui/controls/MorphBarGraph.h"
#include "ui/controls/SegmentedControl.h"
#include "ui/controls/Slider.h"
#include "ui/controls/Toggle.h"
#include "ui/controls/WaveformDisplay.h"
#include "ui/controls/XModBus.h"
#include "ui/editor/cards/CompressorCard.h"
#include "ui/editor/cards/DelayCard.h"
#include "ui/editor/cards/EnvelopeCard.h"
#include "ui/editor/cards/InteractionCard.h"
#include "ui/editor/cards/LayerCard.h"
#include "ui/editor/cards/MasterFilterCard.h"
#include "ui/editor/cards/ReverbCard.h"
#include "ui/editor/cards/SubCard.h"
#include "ui/editor/cards/TextureCard.h"
#include "ui/editor/cards/WaveformCard.h"
#include "ui/panels/MidiSettingsPopup.h"
#include "ui/panels/ModulationPanel.h"
#include "ui/panels/MorphSettingsPopup.h"
#include "ui/panels/Panel.h"
#include "ui/panels/Popovers.h"
#include "ui/panels/PresetStrip.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace TessaloomTest
{
namespace
{
using TessaloomUI::TessaloomEditor;

// The section panel the root adopts itself under a title (the SYNTH page's FILTER card).
TessaloomUI::Panel& rootPanelTitled(TessaloomEditor& editor, const std::string& title)
{
  // The search covers the whole frame tree under the editor, so a second panel with the same title
  // anywhere counts as a clash. None or several matches throw, which GoogleTest reports as a
  // failure of the running test, so a caller can use the reference without checking it.
  const auto found =
    framesWhere<TessaloomUI::Panel>(editor, [&title](const TessaloomUI::Panel& p) { return p.title == title; });
  if (found.size() != 1)
    throw std::logic_error("the editor has no single panel so titled");
  return *found[0];
}

TEST_F(EditorFixture, PagesShowOnlyTheirOwnControls)
{
  open();
  // The GRAIN and TEXTURE cards show and hide whole.
  visage::Frame* grain[] = {&layerCardOf<TessaloomUI::LayerCard>(*editor, 0),
                            &layerCardOf<TessaloomUI::LayerCard>(*editor, 1)};
  visage::Frame* texture[] = {&layerCardOf<TessaloomUI::TextureCard>(*editor, 0),
                              &layerCardOf<TessaloomUI::TextureCard>(*editor, 1)};
  auto& interaction = frameOf<TessaloomUI::InteractionCard>(*editor);
  // The FILTER panel has no card type to search by, so it is found by its title, while the other
  // frames are found by type and, where there is one per layer, by layer index.
  const std::vector<visage::Frame*> synth = {&interaction,
                                             &rootPanelTitled(*editor, "FILTER"),
                                             &layerCardOf<TessaloomUI::SpectralCard>(*editor, 0),
                                             &layerCardOf<TessaloomUI::SpectralCard>(*editor, 1),
                                             &frameOf<TessaloomUI::SubCard>(*editor),
                                             &frameOf<TessaloomUI::EnvelopeCard>(*editor)};
  const std::vector<visage::Frame*> fx = {
    &frameOf<TessaloomUI::DelayCard>(*editor), &frameOf<TessaloomUI::ReverbCard>(*editor),
    &frameOf<TessaloomUI::MasterFilterCard>(*editor), &frameOf<TessaloomUI::CompressorCard>(*editor),
    &frameOf<TessaloomUI::FlowStrip>(*editor)};
  // The master strip shows (pans, trims and all) with the GRAIN page.
  visage::Frame* strip = &masterStrip();
  visage::Frame* modPanel = &frameOf<TessaloomUI::ModulationPanel>(*editor);
  // Shown on every page.
  visage::Frame* waveform = &frameOf<TessaloomUI::WaveformCard>(*editor);
  visage::Frame* presets = editor->presetStripPanel();
  // The two EXPECTs on the preset strip inside the loop dereference this pointer, so a null has to
  // end the test here.
  ASSERT_NE(presets, nullptr);

  struct Case
  {
    int page;
    // Counting in tab widths puts x.5 in the middle of a tab: 2.5 is the middle of the third one,
    // whatever width the selector is laid out at.
    float tabs;  // where the press lands, in tab widths from the left
    std::vector<visage::Frame*> shown;
  };
  // Every frame whose visibility depends on the page. Each case checks the whole list, so a frame
  // left showing from the previous page fails just as a missing one does. A new page-bound card
  // has to go both in here and in the list of its page.
  std::vector<visage::Frame*> all = {grain[0], grain[1], texture[0], texture[1], strip, modPanel};
  all.insert(all.end(), synth.begin(), synth.end());
  all.insert(all.end(), fx.begin(), fx.end());
  // The middle of the last tab, 4.5 with five pages. The final case adds 2 and so presses at 6.5
  // tab widths, well to the right of the selector. GRAIN comes up a second time to prove that a
  // page also comes back after the others were shown.
  const float last = static_cast<float>(TessaloomEditor::kPageCount) - 0.5f;
  // A press past the last tab picks the last page, so one page always shows.
  for (const Case& c : {Case{TessaloomEditor::kPageGrain, 0.5f, {grain[0], grain[1], strip}},
                        Case{TessaloomEditor::kPageTexture, 1.5f, {texture[0], texture[1]}},
                        Case{TessaloomEditor::kPageSynth, 2.5f, synth}, Case{TessaloomEditor::kPageFx, 3.5f, fx},
                        Case{TessaloomEditor::kPageMod, last, {modPanel}},
                        Case{TessaloomEditor::kPageGrain, 0.5f, {grain[0], grain[1], strip}},
                        Case{TessaloomEditor::kPageMod, last + 2.0f, {modPanel}}})
  {
    auto& pages = header().pageSelector();
    pressAt(pages, pages.width() / TessaloomEditor::kPageCount * c.tabs, pages.height() / 2);
    EXPECT_EQ(pages.selectedIndex, c.page) << c.tabs;
    // The comparison works both ways: a frame in the case's list must be visible and one that is
    // not in it must be hidden.
    for (visage::Frame* f : all)
      EXPECT_EQ(f->isVisible(), std::find(c.shown.begin(), c.shown.end(), f) != c.shown.end()) << c.page;
    EXPECT_TRUE(waveform->isVisible());
    EXPECT_TRUE(presets->isVisible());
    EXPECT_FALSE(header().layerSelector().isVisible());
    EXPECT_TRUE(header().isVisible());
  }
  // The loop ends on the MOD page, and the following steps rely on that. Setting the advanced flag
  // there must only be remembered; the popover appears once the SYNTH page is shown. Interaction
  // is switched on first because the Advanced toggle is refused while it is off.
  EXPECT_FALSE(interaction.advancedPopover().isVisible());
  setPlain(kVIEnabled, 1.0);
  interaction.setAdvanced(true);
  EXPECT_FALSE(interaction.advancedPopover().isVisible()) << "not on the MOD page";
  showPage(TessaloomEditor::kPageSynth);
  EXPECT_TRUE(interaction.advancedPopover().isVisible()) << "the advanced controls show with the advanced popover";
  EXPECT_TRUE(interaction.advancedPopover().lag->isVisible());
}

TEST_F(EditorFixture, LeavingTheSynthPageClosesPopoversAndReturningReopensTheAdvancedOne)
{
  open();
  auto& interaction = frameOf<TessaloomUI::InteractionCard>(*editor);
  visage::Frame* advanced = &interaction.advancedPopover();
  TessaloomUI::SpectralCard& strip = layerCardOf<TessaloomUI::SpectralCard>(*editor, 0);
  auto* backdrop = &frameOf<TessaloomEditor::PopupBackdrop>(*editor);
  showPage(TessaloomEditor::kPageSynth);
  // Two popovers are opened on the page, the spectral strip's and the interaction card's, because
  // leaving treats both alike but returning is checked for the advanced one only.
  strip.toggleMore();
  ASSERT_TRUE(strip.moreOpen());
  setPlain(kVIEnabled, 1.0);
  interaction.setAdvanced(true);

  EXPECT_TRUE(advanced->isVisible());
  EXPECT_TRUE(advanced->isOnTop());
  EXPECT_TRUE(backdrop->isVisible());

  // Leaving must empty the popovers' bounds as well as hide them, and the shared backdrop has to
  // go too. The advanced flag survives the page change, which is what lets the return to SYNTH
  // bring back popover and backdrop without another setAdvanced call.
  showPage(TessaloomEditor::kPageFx);
  EXPECT_FALSE(advanced->isVisible());
  EXPECT_EQ(advanced->bounds(), (visage::Bounds{0, 0, 0, 0}));
  EXPECT_FALSE(backdrop->isVisible());
  EXPECT_FALSE(strip.moreOpen());
  EXPECT_EQ(strip.morePopover()->bounds(), (visage::Bounds{0, 0, 0, 0}));

  showPage(TessaloomEditor::kPageSynth);
  EXPECT_TRUE(advanced->isVisible()) << "returning reopens it";
  EXPECT_TRUE(backdrop->isVisible());

  // Clearing the flag while the popover is open takes the backdrop away at once. The round trip
  // through FX then shows that the reopening depends on the flag and not on the popover having
  // been open before.
  interaction.setAdvanced(false);
  EXPECT_FALSE(backdrop->isVisible());
  showPage(TessaloomEditor::kPageFx);
  showPage(TessaloomEditor::kPageSynth);
  EXPECT_FALSE(advanced->isVisible()) << "only while the advanced flag is set";
}

// The Advanced toggle's pixels in the editor as it draws now.
std::vector<uint32_t> advancedTogglePixels(TessaloomEditor& editor)
{
  // The picture is rendered at scale 1, so editor coordinates serve directly as pixel indices.
  // Fractions are cut off at both ends: a toggle from x 10.6 to 20.4 gives columns 10 to 19.
  // Pixels are collected row by row, so two results are equal only if the toggle has the same
  // pixel size and the same look in both pictures.
  const visage::Bounds at = boundsIn(editor, frameOf<TessaloomUI::InteractionCard>(editor).advancedToggle());
  const visage::Image picture = visage::renderFrameToImage(editor, 1.0f);
  std::vector<uint32_t> pixels;
  for (int y = static_cast<int>(at.y); y < static_cast<int>(at.bottom()); ++y)
    for (int x = static_cast<int>(at.x); x < static_cast<int>(at.right()); ++x)
      pixels.push_back(picture.pixels()[static_cast<std::size_t>(y * picture.width() + x)]);
  return pixels;
}

// What showed the values last while interaction is off (the default): the full refresh of an opening or of a
// preset load, or the user's switch of a layer's spectral stage.
struct AdvancedCase
{
  const char* name;
  enum Shown
  {
    kOpening,
    kPresetLoad,
    kSpectralSwitch
  } shown;
  // The parameter of the spectral switch to click. It is read only for kSpectralSwitch; the other
  // cases leave it at -1.
  int stage = -1;
  // GoogleTest finds this function by argument-dependent lookup and prints the case's name in
  // failure messages instead of the raw bytes of the struct.
  friend void PrintTo(const AdvancedCase& c, std::ostream* out) { *out << c.name; }
};

class AdvancedToggleAfterATick : public PlugEditorFixture, public ::testing::WithParamInterface<AdvancedCase>
{
protected:
  // Runs before the base fixture is torn down, so the plug-in is still there to rescan its
  // library. The path stays empty unless writePreset got as far as naming the file, and removing a
  // file that was never created does no harm. The rescan follows the removal so that the library
  // does not go on listing the preset.
  ~AdvancedToggleAfterATick() override
  {
    if (!preset.empty())
    {
      std::filesystem::remove(preset);
      plug.PresetFiles().Library().Rescan();
    }
  }

  // The plug-in's editor opened anew on the SYNTH page, where the toggle shows; the opening refreshes it whole.
  TessaloomEditor& openOnSynthPage()
  {
    TessaloomEditor& editor = openEditor();
    auto& pages = frameOf<TessaloomUI::HeaderCard>(editor).pageSelector();
    // The middle of the third of five tabs, 2.5 tab widths from the left, which is the SYNTH page.
    pressAt(pages, pages.width() / 5.0f * 2.5f, pages.height() / 2.0f);
    editor.resized();
    return editor;
  }

  // The current patch with Dry/Wet at dryWet as a user preset (the patch itself is left as it was).
  void writePreset(double dryWet)
  {
    // Serializing takes the live parameter values, so Dry/Wet is changed just for the time of the
    // call and put back right after it. The ASSERTs here return from this helper alone, which is
    // why the caller wraps it in ASSERT_NO_FATAL_FAILURE.
    plug.PresetFiles().Library().EnsureFolders();
    const double before = plug.GetParam(kDryWet)->Value();
    plug.GetParam(kDryWet)->Set(dryWet);
    iplug::IByteChunk chunk;
    ASSERT_TRUE(plug.SerializeState(chunk));
    plug.GetParam(kDryWet)->Set(before);
    preset = (std::filesystem::path(plug.PresetFiles().Library().UserBankFolder()) / "Interaction Off.tv2p").string();
    ASSERT_TRUE(Tessaloom::Persistence::WritePresetFileAtomic(preset, chunk.GetData(), chunk.Size()));
    plug.PresetFiles().Library().Rescan();
  }

  std::string preset;
};

TEST_P(AdvancedToggleAfterATick, IsDrawnAtFullStrengthWhileInteractionIsOff)
{
  ASSERT_EQ(plug.GetParam(kVIEnabled)->Value(), 0.0) << "interaction is off by default";
  // The toggle as the rules draw it at full strength: interaction on, in an editor opened so.
  plug.GetParam(kVIEnabled)->Set(1.0);
  // The reference picture is a copy of pixels, so it stays usable after later calls open the
  // editor again. Interaction goes back to off right after it, and that is the state the opening
  // and switch cases start from.
  const std::vector<uint32_t> lit = advancedTogglePixels(openOnSynthPage());
  ASSERT_FALSE(lit.empty());
  plug.GetParam(kVIEnabled)->Set(0.0);

  TessaloomEditor* editor = nullptr;
  const AdvancedCase& c = GetParam();
  // The preset is written while interaction is still off, so the file holds that state. Only then
  // is interaction switched on and the editor opened, so that the load has something to change.
  if (c.shown == AdvancedCase::kPresetLoad)
  {
    // A patch with interaction off replaces one with it on, in an editor that showed the toggle lit.
    ASSERT_NO_FATAL_FAILURE(writePreset(0.25));
    plug.GetParam(kVIEnabled)->Set(1.0);
    editor = &openOnSynthPage();
    ASSERT_TRUE(plug.PresetFiles().LoadPresetFile(preset));
    // Dry/Wet serves as the sign that the load has arrived: 0.25 is the value writePreset stored.
    // Checking interaction before that could still read the old patch.
    ASSERT_TRUE(idleUntil([this] { return plug.GetParam(kDryWet)->Value() == 0.25; }));
    ASSERT_EQ(plug.GetParam(kVIEnabled)->Value(), 0.0);
  }
  else
  {
    editor = &openOnSynthPage();
    auto& interaction = frameOf<TessaloomUI::InteractionCard>(*editor);
    ASSERT_FLOAT_EQ(interaction.advancedToggle().alphaTransparency(), 0.4f) << "the full refresh shows it refused";
    // The state before the tick must really look different from the reference. Otherwise the final
    // comparison would pass even if the tick changed nothing.
    EXPECT_FALSE(advancedTogglePixels(*editor) == lit);
  }
  if (c.shown == AdvancedCase::kSpectralSwitch)
  {
    // The user clicks the layer's spectral Enable where the SYNTH page shows it.
    const visage::Bounds at = boundsIn(*editor, *cardControlOf(*editor, c.stage));
    // A toggle without width is not laid out on the page, and a click in its middle would prove
    // nothing.
    ASSERT_GT(at.width, 0.0f);
    // The click goes to a host around the whole editor, at the middle of the toggle in editor
    // coordinates, and not to the toggle itself.
    visage::FrameHost window(*editor);
    window.mouseDown({at.x + at.width / 2, at.y + at.height / 2}, visage::kMouseButtonLeft, 0, 0.0);
    window.mouseUp({at.x + at.width / 2, at.y + at.height / 2}, visage::kMouseButtonLeft, 0);
    EXPECT_EQ(plug.GetParam(c.stage)->Value(), 1.0);
  }

  // One idle tick brings the toggle from 0.4 to full strength although interaction is still off.
  // Both toggles end at 1.0 and the bus stays at 0.38, so a change that simply brightened the
  // whole card would fail here.
  host.Idle();
  auto& interaction = frameOf<TessaloomUI::InteractionCard>(*editor);
  EXPECT_FLOAT_EQ(interaction.advancedToggle().alphaTransparency(), 1.0f);
  EXPECT_FLOAT_EQ(interaction.enableToggle().alphaTransparency(), 1.0f);
  EXPECT_FLOAT_EQ(interaction.bus().alphaTransparency(), 0.38f) << "the rest of the card stays dimmed";
  EXPECT_TRUE(advancedTogglePixels(*editor) == lit) << "drawn as at full strength";
}

// GoogleTest accepts only letters, digits and underscores in these generated names and needs each
// to be unique, so a new case must be named without spaces.
INSTANTIATE_TEST_SUITE_P(
  Shown, AdvancedToggleAfterATick,
  ::testing::Values(AdvancedCase{"Opening", AdvancedCase::kOpening},
                    AdvancedCase{"PresetLoad", AdvancedCase::kPresetLoad},
                    AdvancedCase{"Layer1SpectralSwitch", AdvancedCase::kSpectralSwitch, kV1SpecOn},
                    AdvancedCase{"Layer2SpectralSwitch", AdvancedCase::kSpectralSwitch, kV2SpecOn}),
  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(EditorFixture, StretchEngineDimsGrainOnlyControlsUnlessPlayedAsAnInstrument)
{
  open();
  // The host automates a switch; the plug-in publishes every value for a moved switch or choice.
  const auto automate = [this](int parameter, double plain)
  {
    setPlain(parameter, plain);
    editor->showDisplay(kDisplayAllValues);
  };
  // The attack slider is found through layer 1's parameter, but it follows both layers: it stays
  // active as long as one of them plays grains and dims only when both stretch.
  auto* attack = dynamic_cast<TessaloomUI::Slider*>(cardControlOf(*editor, kV1AmpAtk));
  ASSERT_NE(attack, nullptr);
  TessaloomUI::LayerCard& card = layerCardOf<TessaloomUI::LayerCard>(*editor, 1);
  TessaloomUI::SegmentedControl* engine = &card.engineSwitch();
  TessaloomUI::Knob* density = &card.knob(TessaloomUI::LayerCard::kDensity);

  // Value 1 is the stretch engine. Density, the morph bars and the morph LFO rate belong to the
  // grain engine and dim, while Size stays in use.
  automate(kV2PlaybackEngine, 1);
  EXPECT_FALSE(density->isActive());
  EXPECT_TRUE(card.knob(TessaloomUI::LayerCard::kSize).isActive());
  EXPECT_FLOAT_EQ(card.morphBarGraph().alphaTransparency(), 0.4f);
  EXPECT_FALSE(card.morphLfoRateSlider().active);
  EXPECT_EQ(engine->selectedIndex, 1);
  EXPECT_TRUE(attack->active) << "layer 1 still plays grains";

  automate(kV1PlaybackEngine, 1);
  EXPECT_EQ(layerCardOf<TessaloomUI::LayerCard>(*editor, 0).engineSwitch().selectedIndex, 1);
  EXPECT_FALSE(attack->active) << "both layers stretching: no envelopes";
  EXPECT_FLOAT_EQ(attack->alphaTransparency(), 0.4f);

  // Both engines are still set to stretch here. Instrument mode overrides them, so the grain
  // controls and the envelope come back, and it is now the engine switch that is dimmed.
  automate(kPlayMode, 1);
  EXPECT_TRUE(density->isActive());
  EXPECT_FLOAT_EQ(card.morphBarGraph().alphaTransparency(), 1.0f);
  EXPECT_TRUE(attack->active);
  EXPECT_FLOAT_EQ(engine->alphaTransparency(), 0.4f) << "the engine switch is dimmed in Instrument mode";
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
  // Shown otherwise than the parameters stand, so that only the refresh can bring them in line.
  header().instToggle().on = false;
  header().midiToggle().on = false;
  masterStrip().mute(1).on = false;
  header().setRecording(false);
  TessaloomUI::WaveformDisplay* waveform = &frameOf<TessaloomUI::WaveformCard>(*editor).display();
  waveform->setBounds(0, 100, 800, 300);
  waveform->linkToggle()->on = true;
  // Set after opening, so only the refresh can carry them to the lanes. 0.001 must show as 0 and
  // 0.7505 as 0.5, which on a straight scale puts 1 at 1.5. The two sizes differ so that a lane
  // showing the other layer's size is caught.
  setPlain(kV1Size, 0.7505);
  setPlain(kV2Size, 0.001);

  editor->showDisplay(kDisplayAllValues);
  EXPECT_TRUE(header().instToggle().on);
  EXPECT_TRUE(header().midiToggle().on);
  EXPECT_FALSE(masterStrip().mute(0).on);
  EXPECT_TRUE(masterStrip().mute(1).on);
  EXPECT_FALSE(waveform->linkToggle()->on) << "an independent layer 2 buffer shows the link off";
  EXPECT_TRUE(header().recording());
  EXPECT_TRUE(header().recordButton().lit);
  EXPECT_EQ(layerCardOf<TessaloomUI::LayerCard>(*editor, 0).headsButton().label, "Heads: 3 active");
  // Each lane shows its own layer's grain size.
  EXPECT_NEAR(waveform->lane(0).grainSizeFraction, 0.5f, 1e-6);
  EXPECT_FLOAT_EQ(waveform->lane(1).grainSizeFraction, 0.0f);

  // The badges are filled by their own call, one lane at a time. The feedback of 0.125 is 12.5
  // percent and is rounded up to 13.
  frameOf<TessaloomUI::WaveformCard>(*editor).showLiveBadges(1);
  EXPECT_EQ(waveform->lane(1).badgeA->text, "8 bars");
  EXPECT_EQ(waveform->lane(1).badgeB->text, "FB 13%");
  // With length mode 0 and host sync off the badge shows seconds instead of bars.
  setPlain(kV1LiveLenMode, 0);
  setPlain(kHostSync, 0);
  frameOf<TessaloomUI::WaveformCard>(*editor).showLiveBadges(0);
  EXPECT_EQ(waveform->lane(0).badgeA->text, "6.0s");

  frameOf<TessaloomUI::WaveformCard>(*editor).setFileName("loop.wav");
  EXPECT_EQ(waveform->fileName, "loop.wav");
}

TEST_F(EditorFixture, OutsideClicksCloseTheMorphAndMidiPopups)
{
  open();
  visage::Frame* morph = &frameOf<TessaloomUI::MorphSettingsPopup>(*editor);
  visage::Frame* midi = &frameOf<TessaloomUI::MidiSettingsPopup>(*editor);
  visage::Frame* backdrop = &frameOf<TessaloomEditor::PopupBackdrop>(*editor);
  clickMorphTargetsButton(*editor, 0);
  ASSERT_TRUE(morph->isVisible());
  // Fixed rectangles replace the laid-out ones, so the outcome of each click can be read from the
  // numbers: the morph popup covers 100 to 300 both ways, the MIDI card 600 to 820 across and 100
  // to 440 down.
  morph->setBounds(100, 100, 200, 200);
  midi->setBounds(600, 100, 220, 340);
  midi->setVisible(true);
  backdrop->setVisible(false);
  visage::FrameHost window(*editor);
  // Calls the editor's own handler with a position in editor coordinates, so no frame under the
  // point can take the click first.
  auto click = [&](float x, float y)
  {
    visage::MouseEvent e;
    e.position = {x, y};
    editor->mouseDown(e);
  };
  click(150, 150);
  EXPECT_TRUE(morph->isVisible()) << "inside";
  // The backdrop was hidden by hand above and is shown again here, so its disappearance can only
  // come from the click.
  backdrop->setVisible(true);
  click(50, 50);
  EXPECT_FALSE(morph->isVisible());
  EXPECT_FALSE(backdrop->isVisible());
  EXPECT_FALSE(midi->isVisible()) << "the MIDI card closes too";
  backdrop->setVisible(true);
  click(50, 50);
  EXPECT_TRUE(backdrop->isVisible()) << "a hidden morph popup leaves the backdrop alone";
  // Now only the MIDI card is open. The point lies left of its edge at 600, so it closes, while
  // the backdrop stays because no visible morph popup was closed with it.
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
  const std::vector<TessaloomUI::Dropdown*> first = presetDropdowns(*editor);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_FALSE(first[0]->isVisible()) << "only the menu shows, not the box";
  // Takes the first menu out of the record of shown menus, so that the count below covers the
  // second call alone.
  visage::PopupMenu::takeShownMenus();
  editor->showPresetDropdown({{"C", 3, {}}}, [&](int id) { chosen.push_back(100 + id); });
  // Compares pointers: the second call must refill the same dropdown and not add another to the
  // tree.
  EXPECT_EQ(presetDropdowns(*editor), first);
  auto shown = visage::PopupMenu::takeShownMenus();
  ASSERT_EQ(shown.size(), 1u);
  // The second callback adds 100 to the id. Exactly one entry of 103 proves that it ran once and
  // that the first callback, which would have added a plain 3, did not run.
  EXPECT_TRUE(shown[0].choose(3));
  EXPECT_EQ(chosen, (std::vector<int>{103}));
}
}  // namespace
}  // namespace TessaloomTest
