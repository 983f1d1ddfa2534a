// The editor's floating layer: the per-layer popups write their layer's parameters, the openers load and show them
// and hide the right siblings, the backdrop closes everything, and the global Morph and LFO Speed knobs keep a
// value per selected layer.
#include "tests/ui/editor/CardsInTree.h"
#include "tests/ui/editor/EditorFixture.h"
#include "tests/ui/editor/PopupOpeners.h"
#include "tests/ui/editor/RecordingLink.h"

#include "params/EParams.h"
#include "ui/controls/Button.h"
#include "ui/controls/Dropdown.h"
#include "ui/controls/Knob.h"
#include "ui/controls/LiveBadge.h"
#include "ui/controls/Toggle.h"
#include "ui/controls/WaveformDisplay.h"
#include "ui/editor/cards/InteractionCard.h"
#include "ui/editor/cards/LayerCard.h"
#include "ui/editor/cards/WaveformCard.h"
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
using TessaloomUI::Button;
using TessaloomUI::HeadsPopup;
using TessaloomUI::Knob;
using TessaloomUI::MorphSettingsPopup;
using TessaloomUI::TessaloomEditor;

// Drives the floating layer as the user would and reads the result back from the plug-in's
// parameters. The editor is built on recorder, which forwards parameter calls to the fixture's
// link, so a popup's write arrives at the real plug-in and shows up in gestures() and value().
// Members of this class are destroyed before those of EditorFixture, which holds the editor, so
// the destructor has to reset the editor first or it would outlive the link it points to.
class PopupWiring : public EditorFixture
{
protected:
  // The editor reads the plug-in through a link whose display snapshot a test can publish in its stead.
  PopupWiring()
  {
    // The editor is given the recorder's address, so the recorder has to stay where it is for as
    // long as the editor lives.
    editor = std::make_unique<TessaloomEditor>(&recorder, &ApplyModCurve);
    // The cards and buttons need a laid-out size before a test can press their middles.
    editor->setBounds(0, 0, 1280, 752);
  }
  // The editor goes before the link it reads.
  ~PopupWiring() override { editor.reset(); }

  // The frames of the floating layer, found in the tree.
  template <class F> F& the() { return frameOf<F>(*editor); }
  HeadsPopup& heads() { return the<HeadsPopup>(); }
  MorphSettingsPopup& morphPopup() { return the<MorphSettingsPopup>(); }
  TessaloomUI::LiveLengthPopup& liveLength() { return the<TessaloomUI::LiveLengthPopup>(); }
  TessaloomUI::LiveFeedbackPopup& liveFeedback() { return the<TessaloomUI::LiveFeedbackPopup>(); }
  TessaloomUI::PitchModePopup& pitchMode() { return the<TessaloomUI::PitchModePopup>(); }
  TessaloomEditor::PopupBackdrop& backdrop() { return the<TessaloomEditor::PopupBackdrop>(); }
  TessaloomUI::ControllersPanel& controllers() { return the<TessaloomUI::ControllersPanel>(); }

  Button& controllersButton()
  {
    // The match is on the start of the label, and at() throws when nothing matches, so a missing
    // button ends the test instead of reading past an empty list.
    const auto found = buttonsLabelled(*editor, "Controllers");
    EXPECT_EQ(found.size(), 1u);
    return *found.at(0);
  }
  // The user's clicks on a layer card's heads summary, morph "Edit" button and pitch tag, on the Controllers button
  // and on the backdrop.
  void openHeads(int layer) { clickHeadsButton(*editor, layer); }
  // A toggle: a second click for the same layer closes the popup again, so calls have to be paired
  // by the caller.
  void toggleMorphSettings(int layer) { clickMorphTargetsButton(*editor, layer); }
  // The tag is found by drawing the knob and looking for its text, so this adds a failure if the
  // knob stops drawing it.
  void openPitchMode(int layer) { clickPitchModeTag(*editor, layer); }
  void toggleControllers() { pressMiddle(controllersButton()); }
  void clickBackdrop() { pressMiddle(backdrop()); }
  // The loop length and feedback badges a layer's waveform lane shows while it records a live loop, as the next
  // live display publishes it.
  TessaloomUI::LiveBadge& liveBadge(int layer, bool feedback)
  {
    // Only the first call copies the plug-in's snapshot. Later calls keep the copy, so lanes
    // marked as recording by earlier calls stay marked.
    if (recorder.shown == nullptr)
    {
      published = link.display();
      // From here on recorder.display() returns published, and the editor no longer sees the
      // plug-in's own snapshot.
      recorder.shown = &published;
    }
    published.lanes[static_cast<std::size_t>(layer)].recording = true;
    published.lanes[static_cast<std::size_t>(layer)].liveLoop = true;
    // Changing the snapshot alone does nothing visible; the editor picks up the new lane state in
    // this call.
    editor->showDisplay(kDisplayLive);
    const auto& lane = frameOf<TessaloomUI::WaveformCard>(*editor).display().lane(layer);
    EXPECT_TRUE(lane.badgeA->isVisible() && lane.badgeB->isVisible());
    // badgeA carries the loop length and badgeB the feedback.
    return feedback ? *lane.badgeB : *lane.badgeA;
  }
  void openLiveLength(int layer) { pressMiddle(liveBadge(layer, false)); }
  void openLiveFeedback(int layer) { pressMiddle(liveBadge(layer, true)); }

  // The knob the label names; the first of each layer card's when there are two.
  Knob& knob(const std::string& label, int layer = 0)
  {
    // The layer is simply an index into the matches in tree order, so a label that occurs once
    // needs layer 0; a larger index throws.
    const auto found = knobsLabelled(*editor, label);
    EXPECT_FALSE(found.empty()) << label;
    return *found.at(static_cast<std::size_t>(layer));
  }

  // Initialised from the base class's link, which already exists when this member is built.
  RecordingLink recorder{link};
  // Stays unused until liveBadge() first fills it and points recorder.shown at it.
  DisplaySnapshot published;
};

TEST_F(PopupWiring, PopupsStartHiddenOnTopAndTheMidiCardAndControllersPanelClosed)
{
  // The casts give the list one element type, since the popups are all different classes.
  for (visage::Frame* popup : {static_cast<visage::Frame*>(&backdrop()), static_cast<visage::Frame*>(&morphPopup()),
                               static_cast<visage::Frame*>(&liveLength()), static_cast<visage::Frame*>(&pitchMode()),
                               static_cast<visage::Frame*>(&heads()), static_cast<visage::Frame*>(&liveFeedback())})
  {
    EXPECT_FALSE(popup->isVisible());
    // Being on top is a property of the hidden popup too, so the first opening already covers the
    // cards.
    EXPECT_TRUE(popup->isOnTop());
  }
  auto& midi = the<TessaloomUI::MidiSettingsPopup>();
  EXPECT_FALSE(midi.isOpen());
  EXPECT_TRUE(midi.bounds().isEmpty());
  EXPECT_FALSE(controllers().isOpen());
  EXPECT_EQ(controllersButton().label, "Controllers");
  EXPECT_EQ(editor->controllersPanelView(), &controllers());
}

TEST_F(PopupWiring, HeadPresetWritesItsRowAndReloadsThePopup)
{
  // Sizes that a preset has no business changing, set beforehand so that the check at the end can
  // tell whether it left them alone.
  setPlain(kV2Head2Size, 0.7);
  setPlain(kV2Head3Size, 0.2);
  openHeads(1);
  ASSERT_TRUE(heads().isVisible());
  EXPECT_TRUE(backdrop().isVisible());
  // Drops the records of the setup and the opening, so gestures() holds the preset's writes alone.
  host.ClearRecords();
  heads().onPresetChoose(1, 4);  // "Fifths"
  // The parameters in the order they are sent. Both extra heads are written even though this
  // preset uses two heads: head 3 gets pitch 0 and speed 0, so nothing stale is left for when the
  // count is raised.
  const std::vector<std::pair<int, double>> expected = {
    {kV2HeadCount, 2},     {kV2Head2Pitch, 7},    {kV2Head3Pitch, 0}, {kV2Head2Speed, 0}, {kV2Head3Speed, 0},
    {kV2Head2Spread, 0.3}, {kV2Head3Spread, 0.3}, {kV2Head2Level, 1}, {kV2Head3Level, 1}};
  const auto sent = gestures();
  ASSERT_EQ(sent.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i)
  {
    // Only the parameter is compared here, because a gesture carries the normalized value; the
    // plain value, such as 7 for the pitch, is read back through value().
    EXPECT_EQ(sent[i].first, expected[i].first) << i;
    EXPECT_NEAR(value(expected[i].first), expected[i].second, 1e-6) << i;
  }
  EXPECT_NEAR(value(kV2Head2Size), 0.7, 1e-6) << "sizes are left";
  // The test never reloads the popup itself, so a count of 2 shows that choosing the preset did.
  EXPECT_EQ(heads().headCount(), 2);
  EXPECT_EQ(heads().layer, 1);

  host.ClearRecords();
  // Indexes on either side of the preset list have to be ignored without a single parameter event.
  for (int bad : {-1, 6})
    heads().onPresetChoose(1, bad);
  EXPECT_TRUE(host.ParamEvents().empty());
}

// The callbacks are called without opening the popup, which shows that the target comes from the
// arguments and not from the layer the popup last showed.
TEST_F(PopupWiring, HeadEditsGoToTheHeadAndFieldOfTheLayer)
{
  using Field = HeadsPopup::Field;
  struct Case
  {
    // Layers count from 0 and heads from 1, so layer 1 with head 2 and Size means kV2Head2Size.
    int layer, head;
    Field field;
    float value;
    int parameter;  // -1: nothing written
  };
  // Head 1 is mapped differently from the others: its Pitch edit is expected at kV1Head1Level,
  // while head 3's goes to kV1Head3Pitch. The last case casts 7 to a field the popup does not have
  // and expects silence.
  for (const Case& c : {Case{0, 1, Field::Pitch, 0.5f, kV1Head1Level}, Case{1, 2, Field::Size, 0.9f, kV2Head2Size},
                        Case{1, 2, Field::Spread, 0.4f, kV2Head2Spread}, Case{0, 3, Field::Speed, 0.2f, kV1Head3Speed},
                        Case{0, 3, Field::Pitch, 5.0f, kV1Head3Pitch}, Case{1, 3, Field::Level, 0.3f, kV2Head3Level},
                        Case{0, 2, static_cast<Field>(7), 0.3f, -1}})
  {
    // Cleared for each case, so that exactly one gesture can be demanded below.
    host.ClearRecords();
    heads().onHeadValueChange(c.layer, c.head, c.field, c.value);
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
  heads().onStaggerChange(1, 0.25f);
  EXPECT_NEAR(value(kV2HeadStagger), 0.25, 1e-6);
  heads().onHeadCountChange(0, 3);
  EXPECT_EQ(value(kV1HeadCount), 3.0);
}

TEST_F(PopupWiring, MorphTargetOffClearsItsRingAtOnceAndOnWaitsForTheNextUpdate)
{
  std::vector<std::tuple<int, int, bool>> reported;
  TessaloomEditor::Opening opening;
  // Collects what the editor reports to its opener, in order and including calls it does not
  // store.
  opening.onMorphTarget = [&](int layer, int target, bool on) { reported.emplace_back(layer, target, on); };
  editor->open(std::move(opening));
  // The layer's switches as the popup loads them when the user opens it on the layer.
  auto shownTarget = [this](int layer, int target)
  {
    // Opens, reads and closes again. Without the second click the next call would close the popup
    // instead of loading the layer afresh.
    toggleMorphSettings(layer);
    const bool on = morphPopup().targetToggle(target).on;
    toggleMorphSettings(layer);
    return on;
  };
  Knob& jitter2 = layerCardOf<TessaloomUI::LayerCard>(*editor, 1).knob(TessaloomUI::LayerCard::kJitter);
  // A ring left over from an earlier display update, which the editor may clear but should not
  // invent.
  jitter2.modAmount2 = 0.5f;
  morphPopup().onTargetChange(1, 0, true);
  EXPECT_TRUE(shownTarget(1, 0));
  EXPECT_FALSE(shownTarget(0, 0));
  // Switching on leaves the ring as it was; switching off, below, zeroes it without any display
  // update in between.
  EXPECT_EQ(jitter2.modAmount2, 0.5f);
  morphPopup().onTargetChange(1, 0, false);
  EXPECT_FALSE(shownTarget(1, 0));
  EXPECT_EQ(jitter2.modAmount2, 0.0f);
  morphPopup().onTargetChange(2, 0, true);  // no such layer: reported, not stored
  EXPECT_FALSE(shownTarget(0, 0));
  EXPECT_FALSE(shownTarget(1, 0));
  // On, off and the unknown layer were each reported once.
  EXPECT_EQ(reported.size(), 3u);
  EXPECT_EQ(reported.back(), std::make_tuple(2, 0, true));
}

TEST_F(PopupWiring, MorphSettingsToggleLoadsTheLayerAndTogglesWithTheBackdrop)
{
  TessaloomEditor::Opening opening;
  // Indexed by layer and then target, so this is the second layer's fourth switch.
  opening.morphTargets[1][3] = true;
  editor->open(std::move(opening));
  toggleMorphSettings(1);
  EXPECT_TRUE(morphPopup().isVisible());
  EXPECT_TRUE(backdrop().isVisible());
  EXPECT_EQ(morphPopup().layer, 1);
  EXPECT_TRUE(morphPopup().targetToggle(3).on);
  // The colour is checked on a switch other than the one turned on, as it belongs to the popup's
  // layer and not to the switch's state.
  EXPECT_EQ(morphPopup().targetToggle(0).onColour, 0xFF527F65u);
  toggleMorphSettings(1);
  EXPECT_FALSE(morphPopup().isVisible());
  EXPECT_FALSE(backdrop().isVisible());
}

TEST_F(PopupWiring, OpenersHideOnlyTheirSiblings)
{
  openHeads(0);
  openPitchMode(0);
  EXPECT_EQ(pitchMode().layer, 0);
  EXPECT_TRUE(heads().isVisible()) << "the pitch mode popup opens over the heads popup";
  EXPECT_TRUE(pitchMode().isVisible());
  // Opening heads again, now for the other layer, closes the pitch mode popup that lay over it.
  openHeads(1);
  EXPECT_FALSE(pitchMode().isVisible());

  // The parameter holds a fraction and the slider shows percent, so 0.35 has to load as 35.
  setPlain(kV2LiveFB, 0.35);
  openLiveLength(1);
  EXPECT_TRUE(liveLength().isVisible());
  EXPECT_EQ(liveLength().layer, 1);
  // Length and feedback replace each other, while the heads popup opened earlier stays up.
  openLiveFeedback(1);
  EXPECT_FALSE(liveLength().isVisible());
  EXPECT_TRUE(liveFeedback().isVisible());
  EXPECT_EQ(liveFeedback().layer, 1);
  EXPECT_NEAR(liveFeedback().feedbackSlider().value, 35.0f, 1e-4);
  EXPECT_TRUE(heads().isVisible());
  EXPECT_TRUE(backdrop().isVisible());
}

TEST_F(PopupWiring, BackdropClickClosesEverythingAndUnlightsControllers)
{
  toggleControllers();
  ASSERT_TRUE(controllers().isOpen());
  EXPECT_TRUE(controllersButton().lit);
  openHeads(0);
  openLiveLength(0);
  // Checked now, before the next click, so that the hidden state at the end is known to be a
  // change.
  ASSERT_TRUE(liveLength().isVisible());
  toggleMorphSettings(0);
  clickBackdrop();
  EXPECT_FALSE(controllers().isOpen());
  EXPECT_FALSE(controllersButton().lit);
  for (visage::Frame* popup : {static_cast<visage::Frame*>(&morphPopup()), static_cast<visage::Frame*>(&heads()),
                               static_cast<visage::Frame*>(&liveLength()), static_cast<visage::Frame*>(&backdrop())})
    EXPECT_FALSE(popup->isVisible());

  // The Controllers button toggles.
  toggleControllers();
  // The second press has to take the backdrop away along with the panel, or it would keep covering
  // the editor.
  toggleControllers();
  EXPECT_FALSE(controllers().isOpen());
  EXPECT_FALSE(controllersButton().lit);
  EXPECT_FALSE(backdrop().isVisible());
}

TEST_F(PopupWiring, ClosingAllEndsTheAdvancedPopoverAsTheUsersChoice)
{
  auto& interaction = frameOf<TessaloomUI::InteractionCard>(*editor);
  visage::Frame* advanced = &interaction.advancedPopover();
  setPlain(kVIEnabled, 1.0);
  showPage(TessaloomEditor::kPageSynth);
  pressMiddle(interaction.advancedToggle());
  ASSERT_TRUE(interaction.popoverOpen());
  ASSERT_TRUE(backdrop().isVisible());
  // A rectangle set by hand, so that the empty bounds below can only come from closing.
  advanced->setBounds(10, 10, 100, 100);
  clickBackdrop();
  EXPECT_FALSE(interaction.popoverOpen());
  EXPECT_FALSE(advanced->isVisible());
  EXPECT_TRUE(advanced->bounds().isEmpty());
  EXPECT_FALSE(interaction.advanced());
  // Closed but still marked as chosen: the click counts as the user's decision, not as the
  // editor's default.
  EXPECT_TRUE(interaction.advancedChosen());
  EXPECT_FALSE(interaction.advancedToggle().on);
}

TEST_F(PopupWiring, PitchModeChoiceShowsTheScaleInTheTextureCardWithOneWrite)
{
  // Found by the parameter it edits, so the test does not depend on where the card places it.
  auto* scale2 = dynamic_cast<TessaloomUI::Dropdown*>(cardControlOf(*editor, kV2VarScale));
  ASSERT_NE(scale2, nullptr);
  openPitchMode(1);
  ASSERT_EQ(pitchMode().layer, 1);
  host.ClearRecords();
  pitchMode().onChange(1, 0, 4, 2, 1);  // "Dorian"
  // Read straight after the callback with no idle tick between, so the card is updated directly.
  EXPECT_EQ(scale2->selectedIndex, 4);
  EXPECT_EQ(scale2->items()[4], "Dorian");
  // The other layer's drop-down still agrees with its own parameter.
  EXPECT_EQ(dynamic_cast<TessaloomUI::Dropdown*>(cardControlOf(*editor, kV1VarScale))->selectedIndex,
            static_cast<int>(value(kV1VarScale)));
  // One gesture for each parameter in this order. A drop-down that sent its new index as well
  // would add a fifth.
  const std::vector<int> order = {kV2PitchMode, kV2VarScale, kV2Key, kV2NoteMode};
  const auto sent = gestures();
  ASSERT_EQ(sent.size(), order.size());
  for (std::size_t i = 0; i < order.size(); ++i)
    EXPECT_EQ(sent[i].first, order[i]);
  EXPECT_EQ(value(kV2VarScale), 4.0);
}

TEST_F(PopupWiring, LiveLengthAndFeedbackWriteTheirLayer)
{
  // The arguments are layer, length mode, division and length.
  liveLength().onChange(1, 1, 3, 4.5f);
  EXPECT_EQ(value(kV2LiveLenMode), 1.0);
  EXPECT_EQ(value(kV2LiveLenDiv), 3.0);
  EXPECT_NEAR(value(kV2LiveLen), 4.5, 1e-5);
  liveFeedback().onChange(0, 0.6f);
  EXPECT_NEAR(value(kV1LiveFB), 0.6, 1e-6);
}

TEST_F(PopupWiring, GlobalMorphKnobRemembersAValuePerSelectedLayer)
{
  Knob& morph = knob("Morph");
  Knob& speed = knob("LFO Speed");
  selectLayerInHeader(1);
  // With true the knob also sends its value, which the parameter checks below rely on.
  morph.setValue(0.8f, true);
  speed.setValue(0.2f, true);
  EXPECT_NEAR(value(kMacroKnob), 0.8, 1e-6);
  EXPECT_NEAR(value(kMorphLfoRate), 0.2, 1e-6);

  host.ClearRecords();
  selectLayerInHeader(0);
  // Nothing was set for this layer yet, so both knobs fall back to 0.
  EXPECT_EQ(morph.value(), 0.0f);
  EXPECT_EQ(speed.value(), 0.0f);
  // The knobs moved from 0.8 and 0.2 to 0 but sent nothing; a write here would overwrite the
  // parameters merely by looking at another layer.
  EXPECT_EQ(gestures(), (std::vector<std::pair<int, double>>{{kVoiceSel, 0.0}}))
    << "selecting shows the cache and writes only the layer choice";

  selectLayerInHeader(1);
  EXPECT_FLOAT_EQ(morph.value(), 0.8f) << "each layer keeps its own";
  EXPECT_FLOAT_EQ(speed.value(), 0.2f);
}
}  // namespace
}  // namespace TessaloomTest
