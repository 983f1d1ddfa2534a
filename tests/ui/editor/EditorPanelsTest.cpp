// The editor's section panels and per-layer popups: selection, header colours, the live length, pitch mode and
// heads popups opening on a layer's parameters, and the modulation panel's refresh and page.
#include "CardsInTree.h"
#include "EditorFixture.h"
#include "PopupOpeners.h"
#include "RecordingLink.h"

#include "core/DisplaySnapshot.h"
#include "params/EParams.h"
#include "ui/controls/LiveBadge.h"
#include "ui/controls/WaveformDisplay.h"
#include "ui/editor/cards/CompressorCard.h"
#include "ui/editor/cards/DelayCard.h"
#include "ui/editor/cards/EnvelopeCard.h"
#include "ui/editor/cards/LayerCard.h"
#include "ui/editor/cards/MasterFilterCard.h"
#include "ui/editor/cards/ReverbCard.h"
#include "ui/editor/cards/SubCard.h"
#include "ui/editor/cards/TextureCard.h"
#include "ui/editor/cards/WaveformCard.h"
#include "ui/panels/HeadsPopup.h"
#include "ui/panels/LivePopups.h"
#include "ui/panels/ModulationPanel.h"
#include "ui/panels/Panel.h"
#include "ui/panels/PitchModePopup.h"

using TessaloomUI::TessaloomEditor;

namespace
{
// Opens popups and switches layers and pages by pressing the editor's controls, sets parameters
// with setPlain, and reads back what the panels and popups hold. A popup takes its layer's
// parameters when it is opened, and an open heads popup and the modulation panel take them again
// on a full refresh; the tests that count host events check that such loading sends none. Layers
// count from 0 here while parameter names count from 1, so layer 1 reads the kV2 parameters. The
// fixture opens an editor for every test, and a test that needs another link replaces it.
class EditorPanelsTest : public TessaloomTest::EditorFixture
{
protected:
  EditorPanelsTest() { open(); }
  // The editor goes before the recording link a test may have opened it on.
  ~EditorPanelsTest() override { editor.reset(); }

  // Wraps the base's link. As a member of the derived class it is destroyed before the base's
  // members, the editor among them, which is why the destructor resets the editor by hand.
  TessaloomTest::RecordingLink recorder{link};
};

TEST_F(EditorPanelsTest, SelectedLayerHighlightsItsGrainAndTexturePanels)
{
  // Collects the flags as grain and texture of layer 0, then grain and texture of layer 1. One
  // comparison so proves both that the chosen layer's pair is lit and that the other pair is dark.
  const auto selection = [this]
  {
    auto grain = [this](int layer)
    { return TessaloomTest::layerCardOf<TessaloomUI::LayerCard>(*editor, layer).panel().selected; };
    auto texture = [this](int layer)
    { return TessaloomTest::layerCardOf<TessaloomUI::TextureCard>(*editor, layer).panel().selected; };
    return std::array<bool, 4>{grain(0), texture(0), grain(1), texture(1)};
  };
  // Layer 0 is selected in a fresh editor, before any press.
  EXPECT_EQ(selection(), (std::array<bool, 4>{true, true, false, false}));
  selectLayerInHeader(1);
  EXPECT_EQ(selection(), (std::array<bool, 4>{false, false, true, true}));
  selectLayerInHeader(0);
  EXPECT_EQ(selection(), (std::array<bool, 4>{true, true, false, false}));
}

TEST_F(EditorPanelsTest, EffectPanelsTakeTheMutedHeaderColour)
{
  // The SYNTH page's FILTER card is the root's own panel; the other cards colour their own panels as they are built,
  // and a layer switch leaves every colour as it is.
  const auto filter = TessaloomTest::framesWhere<TessaloomUI::Panel>(*editor, [](const TessaloomUI::Panel& panel)
                                                                     { return panel.title == "FILTER"; });
  // Exactly one match is needed: with none, filter[0] below would read past the end, and with two
  // it could be the wrong panel.
  ASSERT_EQ(filter.size(), 1u);
  // The pointers are taken once and read again after each layer switch, so this also relies on the
  // switch keeping the same panel objects. The compressor and the layer card have colours of their
  // own; the other panels share one.
  const std::vector<std::pair<TessaloomUI::Panel*, uint32_t>> panels = {
    {filter[0], 0xFF8A735Eu},
    {&TessaloomTest::frameOf<TessaloomUI::DelayCard>(*editor).panel(), 0xFF8A735Eu},
    {&TessaloomTest::frameOf<TessaloomUI::ReverbCard>(*editor).panel(), 0xFF8A735Eu},
    {&TessaloomTest::frameOf<TessaloomUI::MasterFilterCard>(*editor).panel(), 0xFF8A735Eu},
    {&TessaloomTest::frameOf<TessaloomUI::CompressorCard>(*editor).panel(), 0xFF30281Fu},
    {&TessaloomTest::frameOf<TessaloomUI::SubCard>(*editor).panel(), 0xFF8A735Eu},
    {&TessaloomTest::frameOf<TessaloomUI::EnvelopeCard>(*editor).panel(), 0xFF8A735Eu},
    {&masterStrip().panel(), 0xFF8A735Eu},
    {&TessaloomTest::layerCardOf<TessaloomUI::LayerCard>(*editor, 0).panel(), 0xFFB65E45u},
  };
  // Ending on 0 again covers the switch in both directions, so a colour changed on the way back is
  // caught too.
  for (int layer : {0, 1, 0})
  {
    selectLayerInHeader(layer);
    for (std::size_t i = 0; i < panels.size(); ++i)
      EXPECT_EQ(panels[i].first->accentColor, panels[i].second) << panels[i].first->title << ", layer " << layer;
  }
}

TEST_F(EditorPanelsTest, LiveLengthPopupOpensWithTheLayersValues)
{
  // The lanes' live badges show while the plug-in publishes both layers recording live loops.
  DisplaySnapshot shown;
  for (auto& lane : shown.lanes)
  {
    lane.liveLoop = true;
    lane.recording = true;
  }
  recorder.shown = &shown;
  // Replaces the fixture's editor with one that talks through the recorder, whose messages are
  // checked at the end. The snapshot is already set, so the refresh below can show the badges.
  editor = std::make_unique<TessaloomEditor>(&recorder, &ApplyModCurve);
  editor->setBounds(0, 0, 1200, 750);
  editor->showDisplay(kDisplayLive);
  TessaloomUI::WaveformDisplay& display = TessaloomTest::frameOf<TessaloomUI::WaveformCard>(*editor).display();
  auto& popup = TessaloomTest::frameOf<TessaloomUI::LiveLengthPopup>(*editor);
  auto& feedback = TessaloomTest::frameOf<TessaloomUI::LiveFeedbackPopup>(*editor);
  auto& backdrop = TessaloomTest::frameOf<TessaloomEditor::PopupBackdrop>(*editor);
  // badgeA opens the length popup and badgeB the feedback popup. The visibility check ends only
  // this lambda when it fails; the popup checks after the call then fail as well.
  const auto clickBadge = [&display](int layer, bool length)
  {
    TessaloomUI::LiveBadge& badge = *(length ? display.lane(layer).badgeA : display.lane(layer).badgeB);
    ASSERT_TRUE(badge.isVisible()) << layer;
    TessaloomTest::pressMiddle(badge);
  };

  // Layer 1 gets mode 2, division 4 and 12.5 seconds, layer 0 gets mode 1 and division 1. Mode and
  // division differ between the layers, so a popup that read the wrong layer would be noticed.
  setPlain(kV2LiveLenMode, 2);
  setPlain(kV2LiveLenDiv, 4);
  setPlain(kV2LiveLen, 12.5);
  setPlain(kV1LiveLenMode, 1);
  setPlain(kV1LiveLenDiv, 1);
  // Counted after the parameters are set, so events from the setup itself don't matter and only
  // those caused by opening the popups would show.
  const std::size_t eventsBefore = host.ParamEvents().size();
  // The feedback popup is opened first so that there is something for the length popup to replace.
  clickBadge(1, false);
  ASSERT_TRUE(feedback.isVisible());
  clickBadge(1, true);
  EXPECT_EQ(popup.layer, 1);
  EXPECT_EQ(popup.mode, TessaloomUI::LiveLengthPopup::kAbsolute);
  EXPECT_EQ(popup.division, 4);
  EXPECT_FLOAT_EQ(popup.secondsSlider().value, 12.5f);
  EXPECT_TRUE(popup.absoluteToggle().on);
  EXPECT_TRUE(popup.isVisible());
  EXPECT_TRUE(backdrop.isVisible());
  EXPECT_FALSE(feedback.isVisible()) << "the length popup takes the feedback popup's place";

  // The length popup is still open for layer 1 here. The press has to load it afresh: the division
  // goes from 4 to 1, and the absolute toggle goes off as the mode becomes quantized.
  clickBadge(0, true);
  EXPECT_EQ(popup.layer, 0);
  EXPECT_EQ(popup.mode, TessaloomUI::LiveLengthPopup::kQuantized);
  EXPECT_EQ(popup.division, 1);
  EXPECT_TRUE(popup.divisionToggle(1).on);
  EXPECT_FALSE(popup.absoluteToggle().on);
  EXPECT_EQ(host.ParamEvents().size(), eventsBefore);  // loading sends nothing
  EXPECT_TRUE(recorder.messages.empty());
}

TEST_F(EditorPanelsTest, PitchModePopupOpensWithTheLayersValues)
{
  auto& popup = TessaloomTest::frameOf<TessaloomUI::PitchModePopup>(*editor);
  auto& length = TessaloomTest::frameOf<TessaloomUI::LiveLengthPopup>(*editor);
  auto& backdrop = TessaloomTest::frameOf<TessaloomEditor::PopupBackdrop>(*editor);

  // Mode, scale, key and note mode get four different values, 1, 3, 5 and 2, so two fields swapped
  // while loading would be caught.
  setPlain(kV2PitchMode, 1);
  setPlain(kV2VarScale, 3);
  setPlain(kV2Key, 5);
  setPlain(kV2NoteMode, 2);
  setPlain(kV2StrictKey, 1);
  setPlain(kV2PlaybackEngine, 0);
  TessaloomTest::clickPitchModeTag(*editor, 1);
  EXPECT_EQ(popup.layer, 1);
  EXPECT_EQ(popup.mode, 1);
  EXPECT_EQ(popup.scale, 3);
  EXPECT_EQ(popup.key, 5);
  EXPECT_EQ(popup.noteMode, 2);
  // The popup's own fields and the controls' selected segments are checked separately, since a
  // value could be loaded without reaching the control that shows it.
  EXPECT_EQ(popup.modeControl().selectedIndex, 1);
  EXPECT_EQ(popup.scaleControl().selectedIndex, 3);
  EXPECT_EQ(popup.keyControl().selectedIndex, 5);
  EXPECT_EQ(popup.noteModeControl().selectedIndex, 2);
  EXPECT_TRUE(popup.strictKey);
  EXPECT_TRUE(popup.grainEngine);
  EXPECT_TRUE(popup.isTonal());
  EXPECT_TRUE(popup.isVisible());
  EXPECT_TRUE(backdrop.isVisible());
  EXPECT_FALSE(length.isVisible());

  // The stretch engine is not the grain engine; layer 1 reads its own parameters.
  setPlain(kV2PlaybackEngine, 1);
  // Pressed while the popup is already open, which must read the parameters again. The pitch mode
  // is still 1, so it is the engine alone that makes the popup no longer tonal.
  TessaloomTest::clickPitchModeTag(*editor, 1);
  EXPECT_FALSE(popup.grainEngine);
  EXPECT_FALSE(popup.isTonal());
  TessaloomTest::clickPitchModeTag(*editor, 0);
  EXPECT_EQ(popup.layer, 0);
  // This test never set layer 0's parameters, so the popup is compared with their current values
  // and not with fixed numbers.
  EXPECT_EQ(popup.key, static_cast<int>(value(kV1Key)));
  EXPECT_EQ(popup.scale, static_cast<int>(value(kV1VarScale)));
}

TEST_F(EditorPanelsTest, HeadsPopupOpensWithTheLayersHeads)
{
  auto& popup = TessaloomTest::frameOf<TessaloomUI::HeadsPopup>(*editor);
  setPlain(kV2HeadCount, 3);
  setPlain(kV2Head1Level, 0.7);
  // Chosen as the middle of the pad's horizontal axis: 1.5 shows at 1.0 and 0.7505 at 0.5, which
  // fits a straight scale starting at 0.001, as (0.001 + 1.5) / 2 = 0.7505.
  setPlain(kV2Head2Size, 0.7505);
  setPlain(kV2Head3Size, 1.5);
  setPlain(kV2Head2Spread, 0.25);
  setPlain(kV2Head3Spread, 0.75);
  setPlain(kV2Head2Speed, 1.5);
  setPlain(kV2Head3Speed, -0.5);
  setPlain(kV2Head2Pitch, 7);
  setPlain(kV2Head3Pitch, -12);
  setPlain(kV2Head2Level, 0.3);
  setPlain(kV2Head3Level, 0.9);
  setPlain(kV2HeadStagger, 0.4);
  // Engine 0 with play mode 0 is a pair in which stagger applies, which the check of the active
  // slider further down needs.
  setPlain(kV2PlaybackEngine, 0);
  setPlain(kPlayMode, 0);
  const std::size_t eventsBefore = host.ParamEvents().size();

  TessaloomTest::clickHeadsButton(*editor, 1);
  EXPECT_TRUE(popup.isVisible());
  EXPECT_EQ(popup.layer, 1);
  EXPECT_EQ(popup.headCount(), 3);
  EXPECT_NEAR(popup.head1LevelSlider().value, 0.7f, 1e-5f);
  // Pads and the per-head sliders count from 0 starting at the second head, so pad(0) is head 2
  // and pad(1) is head 3. Of the first head only the level is looked at here.
  EXPECT_NEAR(popup.pad(0).xValue(), 0.5f, 1e-4f);
  EXPECT_NEAR(popup.pad(1).xValue(), 1.0f, 1e-4f);
  EXPECT_NEAR(popup.pad(0).yValue(), 0.25f, 1e-5f);
  EXPECT_NEAR(popup.pad(1).yValue(), 0.75f, 1e-5f);
  EXPECT_NEAR(popup.speedSlider(0).value, 1.5f, 1e-5f);
  EXPECT_NEAR(popup.speedSlider(1).value, -0.5f, 1e-5f);
  EXPECT_NEAR(popup.pitchSlider(0).value, 7.0f, 1e-5f);
  EXPECT_NEAR(popup.pitchSlider(1).value, -12.0f, 1e-5f);
  EXPECT_NEAR(popup.levelSlider(0).value, 0.3f, 1e-5f);
  EXPECT_NEAR(popup.levelSlider(1).value, 0.9f, 1e-5f);
  EXPECT_NEAR(popup.staggerSlider().value, 0.4f, 1e-5f);
  EXPECT_TRUE(popup.staggerSlider().active);
  EXPECT_EQ(host.ParamEvents().size(), eventsBefore);  // loading sends nothing

  // Layer 1's block, not layer 2's.
  TessaloomTest::clickHeadsButton(*editor, 0);
  EXPECT_EQ(popup.layer, 0);
  EXPECT_EQ(popup.headCount(), static_cast<int>(value(kV1HeadCount)));
  EXPECT_NEAR(popup.staggerSlider().value, static_cast<float>(value(kV1HeadStagger)), 1e-5f);
}

TEST_F(EditorPanelsTest, OpenHeadsPopupFollowsTheEngineAndPlayMode)
{
  auto& popup = TessaloomTest::frameOf<TessaloomUI::HeadsPopup>(*editor);
  // Starts from a pair that leaves stagger active, so the first case below has to switch it off
  // and can't pass on a leftover state.
  setPlain(kPlayMode, 0);
  setPlain(kV2PlaybackEngine, 0);
  TessaloomTest::clickHeadsButton(*editor, 1);
  ASSERT_TRUE(popup.staggerSlider().active);

  struct Case
  {
    double engine, playMode;
    bool active;
  };
  // Inactive only with the stretch engine in Free play mode; the plug-in publishes every value (a preset load).
  for (const Case& c : {Case{1, 0, false}, Case{1, 1, true}, Case{0, 0, true}, Case{1, 0, false}})
  {
    // The popup stays open throughout, and each case needs the full refresh after both parameters
    // are set. From engine 1 and mode 0, changing only the mode to 1 turns stagger on again. The
    // last case turns it off once more, and the hidden-popup check below builds on that.
    setPlain(kV2PlaybackEngine, c.engine);
    setPlain(kPlayMode, c.playMode);
    editor->showDisplay(kDisplayAllValues);
    EXPECT_EQ(popup.staggerSlider().active, c.active) << c.engine << " " << c.playMode;
  }

  // A hidden popup is not loaded.
  TessaloomTest::pressMiddle(TessaloomTest::frameOf<TessaloomEditor::PopupBackdrop>(*editor));
  ASSERT_FALSE(popup.isVisible());
  // Engine 0 would make stagger active and the head count would become 2 if the refresh reached
  // the popup. Both staying as they were shows that it was left alone while hidden.
  setPlain(kV2PlaybackEngine, 0);
  setPlain(kV2HeadCount, 2);
  editor->showDisplay(kDisplayAllValues);
  EXPECT_FALSE(popup.staggerSlider().active);
  EXPECT_NE(popup.headCount(), 2);
}

TEST_F(EditorPanelsTest, FullRefreshLoadsTheModulationPanel)
{
  {
    // Without the engine's lane curve the editor has no modulation page; a full refresh passes it by.
    TessaloomEditor bare(&link, nullptr);
    bare.setBounds(0, 0, 1200, 750);
    EXPECT_EQ(TessaloomTest::findFrame<TessaloomUI::ModulationPanel>(bare), nullptr);
    // No check follows: it is enough that the refresh returns with no panel to load.
    bare.showDisplay(kDisplayAllValues);
  }

  auto& panel = TessaloomTest::frameOf<TessaloomUI::ModulationPanel>(*editor);
  constexpr int lane = 2;
  // Each lane's parameters form a block of kLaneParamStride in the same order as lane 0's. Lane 2
  // starts two strides after kLane0Source, and a field's place in the block is its lane 0 index
  // minus kLane0Source.
  const int base = kLane0Source + lane * kLaneParamStride;
  setPlain(base + (kLane0Source - kLane0Source), 2);  // Envelope
  setPlain(base + (kLane0Amount - kLane0Source), 0.5);
  setPlain(base + (kLane0EnvS - kLane0Source), 0.25);
  const std::size_t eventsBefore = host.ParamEvents().size();

  editor->showDisplay(kDisplayAllValues);
  const auto& row = panel.row(lane);
  EXPECT_EQ(panel.laneSource(lane), TessaloomUI::ModulationPanel::kSourceEnvelope);
  EXPECT_FLOAT_EQ(row.amount->value, 0.5f);
  EXPECT_FLOAT_EQ(row.sustain->value(), 0.25f);
  EXPECT_EQ(host.ParamEvents().size(), eventsBefore);

  // The panel keeps a getter that reads the parameters as they are now.
  ASSERT_TRUE(panel.getParameter);
  // No refresh follows this change. The row was loaded with 0.5, so reading -0.75 shows that the
  // getter asks the parameter and not the panel's loaded state.
  setPlain(base + (kLane0Amount - kLane0Source), -0.75);
  EXPECT_DOUBLE_EQ(panel.getParameter(base + (kLane0Amount - kLane0Source)), -0.75);
}

TEST_F(EditorPanelsTest, ModulationPanelShowsOnTheModPageOnly)
{
  auto& panel = TessaloomTest::frameOf<TessaloomUI::ModulationPanel>(*editor);
  auto& pages = header().pageSelector();
  const float segment = pages.width() / TessaloomEditor::kPageCount;
  // With no width each press would land at x = 0, whatever page was meant, so the layout is
  // checked before the loop.
  ASSERT_GT(segment, 0.0f);
  for (int page = TessaloomEditor::kPageCount - 1; page >= 0; --page)
  {
    // Aims at the middle of the segment, clear of its borders: with segments 100 wide, page 2 is
    // pressed at x = 250.
    TessaloomTest::pressAt(pages, segment * (static_cast<float>(page) + 0.5f), pages.height() / 2);
    // Checks both directions: the panel shows on the modulation page and is hidden on each of the
    // others.
    EXPECT_EQ(panel.isVisible(), page == TessaloomEditor::kPageMod) << page;
  }
}
}  // namespace
