// A layer's GRAIN card alone: the popups and the layer its clicks ask for, tempo sync of the cloud knobs, the morph
// LFO row, the pitch snap, the engine switch and the grain-only dimming, the morph bars, and its captions.
#include "tests/ui/editor/cards/CardFixture.h"

#include "platform/visage/RecordingCanvas.h"
#include "ui/controls/Button.h"
#include "ui/controls/Knob.h"
#include "ui/controls/MorphBarGraph.h"
#include "ui/controls/SegmentedControl.h"
#include "ui/controls/Slider.h"
#include "ui/controls/Toggle.h"
#include "ui/editor/EditorFrames.h"
#include "ui/editor/cards/LayerCard.h"
#include "ui/panels/Panel.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace TessaloomTest
{
namespace
{
using TessaloomUI::Knob;
using TessaloomUI::LayerCard;
using TessaloomUI::PopupHost;

// A test makes the card of one layer, acts on it through clicks, drags or direct calls, and
// compares the outcome with what the fixture recorded: gestures on the link, parameters in edited,
// layers in selected, popups in opened. A value set on the link is brought to the controls by
// showParams, showEngineState or publish, so those calls come before the checks of what is shown.
// The records keep growing within a test, so they are cleared just before an action whose exact
// effect is compared.
class LayerCardTest : public CardFixture
{
protected:
  // Each card at the size the default editor gives it.
  LayerCard& makeCard(int layer) { return make<LayerCard>(510, 482, 1.0f, layer, std::cref(noKnobFaces)); }

  // The plain value each edit sent, in order.
  std::vector<std::pair<int, double>> sent() const
  {
    // The value is read from the link when this is called, not from the gesture, so two edits of
    // one parameter would both appear with the last value.
    std::vector<std::pair<int, double>> out;
    for (const FakeLink::Gesture& g : link.gestures)
      if (g.step == 'v')
        out.emplace_back(g.parameter, link.paramValue(g.parameter));
    return out;
  }

  // A click on a knob's tag band (SYNC or PITCH MODE), which the knob draws under its face.
  void clickTag(Knob& knob)
  {
    // The band is measured after a draw, and the assertion keeps a band without height from being
    // clicked. A failed assertion leaves this helper only; the calling test goes on.
    visage::RecordingCanvas canvas;
    knob.draw(canvas);
    ASSERT_GT(knob.tagBandHeight(), 0.0f);
    // Subtracting the card's window position makes the point relative to the card; the click then
    // lands in the middle of the band.
    const visage::Point at = knob.positionInWindow() - card().positionInWindow();
    user().click(at.x + knob.width() / 2.0f, at.y + knob.tagBandTop() + knob.tagBandHeight() / 2.0f);
  }

  // The rate slider dragged to a share of its track.
  void dragRate(LayerCard& c, float share)
  {
    TessaloomUI::Slider& rate = c.morphLfoRateSlider();
    // A share of 0 is the left end of the track and 1 the right end. The slider is called
    // directly, so no simulated press or release is involved.
    rate.setFromMouse(rate.horizontalTrackStart() + share * rate.horizontalTrackLength(), rate.height() / 2.0f);
  }
};

TEST_F(LayerCardTest, ClicksOpenTheLayersPopupsAndSelectItsLayer)
{
  for (int layer : {0, 1})
  {
    SCOPED_TRACE(layer);
    LayerCard& c = makeCard(layer);
    // Without this the second pass would still hold the three popups of the first, and the
    // comparison below is exact, order included.
    popups.opened.clear();
    click(c.headsButton());
    click(c.morphTargetsButton());
    clickTag(c.knob(LayerCard::kPitch));
    EXPECT_EQ(popups.opened, (std::vector<RecordingPopups::Opened>{{PopupHost::Popup::kHeads, layer},
                                                                   {PopupHost::Popup::kMorphSettings, layer},
                                                                   {PopupHost::Popup::kPitchMode, layer}}));
    selected.clear();
    c.panel().onClick();
    EXPECT_EQ(selected, std::vector<int>{layer});
    // The gestures are not cleared anywhere in this test, so opening popups and selecting must not
    // have sent a parameter in either pass.
    EXPECT_TRUE(link.gestures.empty());
  }
}

TEST_F(LayerCardTest, ThePanelShowsSelectedWhileTheFocusIsOnItsLayer)
{
  LayerCard& c = makeCard(1);
  EXPECT_FALSE(c.panel().selected);
  // Moving the focus is enough to change the panel; the test makes no showing call on the card in
  // between.
  focusLayer(1);
  EXPECT_TRUE(c.panel().selected);
  focusLayer(0);
  EXPECT_FALSE(c.panel().selected);
}

TEST_F(LayerCardTest, SizeSyncWritesTheTwinsAndFreeRestoresThePlainValue)
{
  LayerCard& c = makeCard(1);
  Knob& size = c.knob(LayerCard::kSize);
  ASSERT_TRUE(size.syncEnabled);
  EXPECT_EQ(size.maxSyncIndex, 13);
  EXPECT_TRUE(c.knob(LayerCard::kDensity).rateSync);
  EXPECT_TRUE(c.knob(LayerCard::kSpeed).bipolarSync);
  EXPECT_EQ(c.knob(LayerCard::kSpeed).maxSyncIndex, 13);
  // A recognisable plain value, set before syncing, so that the return to free can be checked
  // against it at the end.
  link.set(kV2Size, 0.4);
  card().showParams();

  clickTag(size);
  ASSERT_EQ(size.syncMode(), Knob::SyncMode::Sync);
  EXPECT_EQ(link.paramValue(kV2SizeSync), 1.0);
  // The division and feel twins must match what the knob itself shows, so the test compares the
  // two sides instead of fixing an index.
  EXPECT_EQ(link.paramValue(kV2SizeDivision), size.syncIndex());
  EXPECT_EQ(link.paramValue(kV2SizeFeel), size.syncKind());
  EXPECT_EQ(link.paramValue(kV1SizeSync), 0.0) << "layer 1's twins are untouched";

  // This moves the knob away from 0.4 while the Size parameter keeps it. Reading 0.4 after the
  // switch to free therefore proves that the knob was reloaded from the parameter.
  size.setValue(1.2f, false);
  link.gestures.clear();
  clickTag(size);
  EXPECT_EQ(size.syncMode(), Knob::SyncMode::Free);
  EXPECT_EQ(sent(), (std::vector<std::pair<int, double>>{{kV2SizeSync, 0.0}})) << "free sends only the mode";
  EXPECT_NEAR(size.value(), 0.4f, 1e-5) << "the knob shows its parameter again";
}

TEST_F(LayerCardTest, MorphLfoSyncShowsDivisionsAndOffWithoutWritingTheDivision)
{
  LayerCard& c = makeCard(0);
  TessaloomUI::Toggle& sync = c.morphLfoSyncToggle();
  TessaloomUI::StaticLabel& readout = c.morphLfoRateLabel();

  // The split toggle: FREE on its left half, SYNC on its right.
  click(sync, 0.75f);
  EXPECT_EQ(link.paramValue(kV1MorphLfoSync), 1.0);
  EXPECT_EQ(sync.label(), "SYNC");
  EXPECT_TRUE(c.morphLfoSynced());

  struct RateCase
  {
    float share;  // of the slider's track, 0..0.5 Hz
    std::string text;
    bool writesDivision;
  };
  // While synced, the slider's rate picks the text: a share of 1 is 0.5 Hz and reads 1/64, while
  // 0.0015 is 0.00075 Hz and already reads OFF, just like 0.
  for (const RateCase& r :
       {RateCase{1.0f, "1/64", true}, RateCase{0.0015f, "OFF", false}, RateCase{0.0f, "OFF", false}})
  {
    SCOPED_TRACE(r.share);
    // Restoring 7 in each round makes an unwanted write visible. The last two rounds end in OFF,
    // so the check after the loop must still find 7.
    link.set(kV1MorphLfoDiv, 7);
    link.gestures.clear();
    dragRate(c, r.share);
    EXPECT_EQ(readout.text, r.text);
    // Only the presence of the division among the edits matters here; a drag may send other
    // parameters as well.
    bool division = false;
    for (const auto& [p, v] : sent())
      division = division || p == kV1MorphLfoDiv;
    EXPECT_EQ(division, r.writesDivision);
  }
  EXPECT_EQ(link.paramValue(kV1MorphLfoDiv), 7.0);

  // The left half of the toggle goes back to free, where half of the 0.5 Hz track reads as a plain
  // 0.25 Hz.
  click(sync, 0.25f);
  dragRate(c, 0.5f);
  EXPECT_EQ(readout.text, "0.25 Hz");
  EXPECT_EQ(sync.label(), "FREE");
  EXPECT_EQ(link.paramValue(kV1MorphLfoSync), 0.0);

  // Showing the parameters decides by the parameter and brings the slider and the flag along.
  link.set(kV1MorphLfoSync, 1);
  link.set(kV1MorphLfoRate, 0.5);
  // The last click left the card free, so the synced flag, the toggle and the 1/64 text can only
  // come from the parameters set on the link.
  card().showParams();
  EXPECT_TRUE(c.morphLfoSynced());
  EXPECT_TRUE(sync.on);
  EXPECT_FLOAT_EQ(c.morphLfoRateSlider().value, 0.5f);
  EXPECT_EQ(readout.text, "1/64");
}

TEST_F(LayerCardTest, TheSyncEditsOfSizeAndTheMorphLfoRunTheEditedHook)
{
  LayerCard& c = makeCard(1);
  Knob& size = c.knob(LayerCard::kSize);
  TessaloomUI::Toggle& morphSync = c.morphLfoSyncToggle();
  link.set(kV2MorphLfoRate, 1.0);
  card().showParams();
  struct Case
  {
    const char* what;
    std::function<void()> act;
  };
  // The steps build on each other and must run in this order: the second tag click undoes the
  // first, and the rate is dragged while the toggle is still on sync.
  const Case cases[] = {
    {"Size to sync", [&] { clickTag(size); }},
    {"Size back to free", [&] { clickTag(size); }},
    {"morph LFO to sync", [&] { click(morphSync, 0.75f); }},
    {"morph LFO rate while synced", [&] { dragRate(c, 0.5f); }},
    {"morph LFO back to free", [&] { click(morphSync, 0.25f); }},
  };
  for (const Case& k : cases)
  {
    link.gestures.clear();
    edited.clear();
    k.act();
    std::vector<int> parameters;
    for (const auto& [parameter, value] : sent())
      parameters.push_back(parameter);
    // Two empty lists would compare equal below, so a step that sent nothing has to fail here.
    EXPECT_FALSE(parameters.empty()) << k.what;
    EXPECT_EQ(edited, parameters) << k.what << ": the editor hears of each edit, in order";
  }
}

TEST_F(LayerCardTest, PitchLetGoBetweenScaleNotesSnapsOntoTheScale)
{
  LayerCard& c = makeCard(0);
  Knob& pitch = c.knob(LayerCard::kPitch);
  link.set(kV1PitchMode, 0);
  link.set(kV1VarScale, 0);  // Major
  // Taking the second start from the link's own quantiser gives a note that a further snap should
  // leave where it is.
  const float onScale = link.quantizePitchToScale(5.0f, 0, 0);
  ASSERT_NE(link.quantizePitchToScale(6.0f, 0, 0), 6.0f) << "6 semitones is not in the major scale";

  // Fixed bounds let the click below use plain numbers: 150 is the horizontal centre of the knob
  // and 140 lies 40 units under its top edge.
  pitch.setBounds(100, 100, 100, 160);
  for (const float start : {6.0f, onScale})
  {
    SCOPED_TRACE(start);
    pitch.setValue(start, true);
    // Setting the start value may itself send an edit, so it is dropped here; what is recorded
    // afterwards comes from letting go of the knob.
    link.gestures.clear();
    user().click(150, 140);
    EXPECT_FLOAT_EQ(pitch.value(), link.quantizePitchToScale(start, 0, 0));
    EXPECT_NEAR(link.paramValue(kV1Pitch), pitch.value(), 1e-4);
    EXPECT_EQ(link.gestures.empty(), start == onScale) << "a note already on the scale is left alone";
  }
}

TEST_F(LayerCardTest, EngineSwitchSnapsBackInInstrumentModeAndOtherwiseEditsItsOwnLayer)
{
  for (int layer : {0, 1})
  {
    SCOPED_TRACE(layer);
    const int own = layer == 0 ? kV1PlaybackEngine : kV2PlaybackEngine;
    const int other = layer == 0 ? kV2PlaybackEngine : kV1PlaybackEngine;
    LayerCard& c = makeCard(layer);
    TessaloomUI::SegmentedControl& engine = c.engineSwitch();
    // The play mode is changed on the link without a showing call, so the refusal must not depend
    // on the card having been refreshed.
    link.set(kPlayMode, 1);
    link.gestures.clear();
    edited.clear();
    click(engine, 0.75f);
    EXPECT_TRUE(link.gestures.empty());
    EXPECT_EQ(engine.selectedIndex, 0);

    // The edited list is not cleared again before the second click, so its single entry also shows
    // that the refused click reported nothing.
    link.set(kPlayMode, 0);
    click(engine, 0.75f);
    EXPECT_EQ(link.paramValue(own), 1.0);
    EXPECT_EQ(link.paramValue(other), 0.0) << "the other layer's engine is untouched";
    EXPECT_EQ(edited, std::vector<int>{own}) << "the root hears of the engine and applies its rule";
    // The link outlives the pass: when layer 1's card is tested next, this engine is the other one
    // and is expected to be 0.
    link.set(own, 0);
  }
}

TEST_F(LayerCardTest, GrainOnlyControlsDimWhileTheLayerStretchesUnlessPlayedAsAnInstrument)
{
  struct Case
  {
    int engine, playMode;
    bool active;
    float switchAlpha;
  };
  // The grain controls dim only for engine 1 with play mode 0. The engine switch follows the play
  // mode alone: 0.4 in mode 1, whichever engine is set.
  for (const Case& k :
       {Case{0, 0, true, 1.0f}, Case{1, 0, false, 1.0f}, Case{1, 1, true, 0.4f}, Case{0, 1, true, 0.4f}})
  {
    SCOPED_TRACE(testing::Message() << "engine " << k.engine << ", play mode " << k.playMode);
    LayerCard& c = makeCard(1);
    link.set(kV2PlaybackEngine, k.engine);
    link.set(kPlayMode, k.playMode);
    c.showEngineState();
    EXPECT_EQ(c.engineSwitch().selectedIndex, k.engine);
    EXPECT_FLOAT_EQ(c.engineSwitch().alphaTransparency(), k.switchAlpha);
    for (LayerCard::GrainKnob grainOnly :
         {LayerCard::kDensity, LayerCard::kMorph, LayerCard::kJitter, LayerCard::kSpread})
      EXPECT_EQ(c.knob(grainOnly).isActive(), k.active) << grainOnly;
    // Size is no grain-only control, so it must stay active even in the case that dims the others.
    EXPECT_TRUE(c.knob(LayerCard::kSize).isActive());
    EXPECT_EQ(c.morphLfoRateSlider().active, k.active);
    for (visage::Frame* frame : std::initializer_list<visage::Frame*>{
           &c.morphLfoHeader(), &c.morphShapeSwitch(), &c.morphLfoSyncToggle(), &c.morphBarGraph(),
           &c.morphLfoRateLabel(), &c.morphTargetsButton(), &c.morphLfoRateSlider()})
      EXPECT_FLOAT_EQ(frame->alphaTransparency(), k.active ? 1.0f : 0.4f);
  }
}

TEST_F(LayerCardTest, MorphBarsFollowTheLiveWeightsAndTargetsOfTheirLayer)
{
  LayerCard& c = makeCard(1);
  // Weight, target flag and the other layer's weight sit at different indices (2, 8 and 3), so a
  // mixed-up layer or entry shows in the checks.
  link.snapshot.macros[1].weight[2] = 0.75f;
  link.snapshot.macros[1].target[8] = true;
  link.snapshot.macros[0].weight[3] = 0.5f;
  publish(kDisplayStatus);
  EXPECT_EQ(c.morphBarGraph().entries[2].value, 0.0f) << "only the live part";
  publish(kDisplayLive);
  EXPECT_EQ(c.morphBarGraph().entries[2].value, 0.75f);
  EXPECT_TRUE(c.morphBarGraph().entries[8].enabled);
  EXPECT_FALSE(c.morphBarGraph().entries[0].enabled);
  EXPECT_EQ(c.morphBarGraph().entries[3].value, 0.0f) << "the other layer's weights";
  EXPECT_EQ(c.morphBarGraph().colour, 0xFF527F65u);
}

TEST_F(LayerCardTest, TheHeadsSummaryShowsTheLayersHeadCount)
{
  LayerCard& c = makeCard(1);
  EXPECT_EQ(c.headsButton().label, "Heads: 1 active");
  link.set(kV2HeadCount, 3);
  card().showParams();
  EXPECT_EQ(c.headsButton().label, "Heads: 3 active");
  EXPECT_EQ(c.headsButton().accent(), 0xFF527F65u);
}

TEST_F(LayerCardTest, HeadersAndCaptionsAsDrawn)
{
  // This card serves for its title only; the remaining checks use the second one.
  EXPECT_EQ(makeCard(0).panel().title, "LAYER 1");
  LayerCard& c = makeCard(1);
  EXPECT_TRUE(c.filterHeader().accentBarShown);
  EXPECT_FALSE(c.morphLfoHeader().accentBarShown);
  EXPECT_EQ(c.panel().title, "LAYER 2");
}

TEST_F(LayerCardTest, AnEmptyRectangleLeavesEveryFrameEmpty)
{
  LayerCard& c = makeCard(0);
  // The knob must have a size first, or the emptiness checked below would prove nothing about the
  // new layout. The rectangle keeps its width of 510 and loses only its height.
  EXPECT_GT(c.knob(LayerCard::kSize).width(), 0.0f);
  c.layoutIn(1.0f, 10, 10, 510, 0);
  for (const visage::Frame* frame : c.children())
    EXPECT_TRUE(frame->bounds().isEmpty());
}
}  // namespace
}  // namespace TessaloomTest
