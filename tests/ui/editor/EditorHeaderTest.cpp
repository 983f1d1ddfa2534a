// The header, master strip and waveform display in the frame tree: what the display's actions send to the plug-in
// (gestures and message payloads), Stop and Play, and what the header's choices do to the editor.
#include "EditorFixture.h"
#include "PopupOpeners.h"
#include "RecordingLink.h"

#include "params/EParams.h"
#include "ui/controls/Button.h"
#include "ui/controls/Knob.h"
#include "ui/controls/MomentaryButton.h"
#include "ui/controls/NumericField.h"
#include "ui/controls/SegmentedControl.h"
#include "ui/controls/Slider.h"
#include "ui/controls/Toggle.h"
#include "ui/controls/WaveformDisplay.h"
#include "ui/editor/EditorFrames.h"
#include "ui/editor/cards/LayerCard.h"
#include "ui/editor/cards/WaveformCard.h"
#include "ui/panels/AboutDialog.h"
#include "ui/panels/LivePopups.h"
#include "ui/panels/ModulationPanel.h"
#include "ui/panels/Panel.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace TessaloomTest
{
namespace
{
using TessaloomUI::TessaloomEditor;
using Gestures = std::vector<std::pair<int, double>>;
using Messages = std::vector<SentMessage>;

// Runs the editor against a RecordingLink instead of the plain link. Parameter edits still reach
// the host and are read back with gestures(), while messages are collected in recorder.messages,
// so a test can check both kinds of traffic exactly.
class EditorHeader : public EditorFixture
{
protected:
  EditorHeader() { openRecorded(); }

  // Destroys the old editor before building the next, so two editors never share the recorder. The
  // closing clear() drops whatever the opening itself sent, such as the switch to layer mode,
  // which leaves a test with only the traffic it causes.
  void openRecorded()
  {
    editor.reset();
    editor = std::make_unique<TessaloomEditor>(&recorder, &ApplyModCurve);
    editor->setBounds(0, 0, 1280, 752);
    clear();
  }
  // Empties both records, the host's events and the recorder's messages. Parameter values,
  // recorder.overrides and the editor's own state stay as they are.
  void clear()
  {
    host.ClearRecords();
    recorder.messages.clear();
  }
  // Gestures carry normalised values, so an expected plain value of a parameter such as kInputMode
  // has to be converted before the two are compared.
  double norm(int index, double plain) { return param(index).ToNormalized(plain); }
  // Calls mouseDown on the frame directly, without hit testing, so a hidden or covered control can
  // be pressed too. The position is in the frame's own coordinates, and no release follows.
  static void press(visage::Frame* frame, float x = 1.0f, float y = 1.0f)
  {
    visage::MouseEvent e;
    e.position = {x, y};
    e.button = visage::kMouseButtonLeft;
    e.buttonState = visage::kMouseButtonLeft;
    e.frame = frame;
    frame->mouseDown(e);
  }

  RecordingLink recorder{link};
};

// One row of the table below: an action run on a fresh editor and everything it may cause. The
// lists are exact, so an empty one means that nothing of that kind may be sent.
struct CallbackCase
{
  const char* name;
  std::function<void(TessaloomEditor&)> act;
  // Pairs of parameter and normalised value, in the order in which the host must see them.
  Gestures gestures;
  Messages messages;
  int selectedAfter = -1;  // -1: not checked
};

TEST_F(EditorHeader, WaveformCallbacksAndLaneMenuSendWhatTheTableGives)
{
  const double inputLive = norm(kInputMode, 1.0);
  // Lanes count from 0, so lane 2 is index 1, and each of its parameters sits 86 after the
  // matching one of layer 1: kV1Freeze + 86 is layer 2's Freeze. Window rows send loop in, loop
  // out, then the loop switch. 0.0005 to 0.9995 is close enough to the full range to switch the
  // loop off, while 0.002 to 1.0 switches it on. With the last argument true, the position follows
  // to the window's start, 0.002.
  const std::vector<CallbackCase> cases = {
    {"browse lane 2",
     [](TessaloomEditor& e) { frameOf<TessaloomUI::WaveformCard>(e).browse(1); },
     {{kVoiceSel, 1.0}},
     {{0, 1, {}}},
     1},
    {"drop three files on lane 2: only the first loads, after the layer is selected",
     [](TessaloomEditor& e) {
       // The header and the cards move to layer 2 without a Voice Sel gesture, unlike the browse
       // row, which sends one. The payload is the layer index followed by the first path, and the
       // other two paths appear nowhere.
       frameOf<TessaloomUI::WaveformCard>(e).filesDropped(1, {"/a/one.wav", "/b/two.wav", "/c/three.wav"});
     },
     {},
     {{4, 1, Bytes().i32(1).cstr("/a/one.wav").out}},
     1},
    {"drop nothing", [](TessaloomEditor& e) { frameOf<TessaloomUI::WaveformCard>(e).filesDropped(0, {}); }, {}, {}, 0},
    {"window display",
     [](TessaloomEditor& e) { frameOf<TessaloomUI::WaveformCard>(e).windowDisplay(1, 0.25f, 0.75f, true); },
     {},
     {{7, 0, Bytes().i32(1).f32(0.25f).f32(0.75f).i32(1).out}}},
    {"position drag lane 2",
     [](TessaloomEditor& e) { frameOf<TessaloomUI::WaveformCard>(e).positionDrag(1, 0.375f); },
     {{kV2Position, 0.375}},
     {}},
    {"head 0 drag goes through the position",
     [](TessaloomEditor& e) { frameOf<TessaloomUI::WaveformCard>(e).headDrag(0, 0, 0.5f); },
     {},
     {}},
    {"head 2 of lane 2",
     [](TessaloomEditor& e) { frameOf<TessaloomUI::WaveformCard>(e).headDrag(1, 2, 0.625f); },
     {},
     {{9, 0, Bytes().i32(1).i32(2).f32(0.625f).out}}},
    {"window inside the loop threshold",
     [](TessaloomEditor& e) { frameOf<TessaloomUI::WaveformCard>(e).windowChange(0, 0.0005f, 0.9995f, false); },
     {{kV1LoopIn, 0.0005f}, {kV1LoopOut, 0.9995f}, {kV1Loop, 0.0}},
     {}},
    {"window that loops and moves the position",
     [](TessaloomEditor& e) { frameOf<TessaloomUI::WaveformCard>(e).windowChange(1, 0.002f, 1.0f, true); },
     {{kV1LoopIn + 86, 0.002f}, {kV1LoopOut + 86, 1.0}, {kV1Loop + 86, 1.0}, {kV1Position + 86, 0.002f}},
     {}},
    {"freeze toggle",
     [](TessaloomEditor& e) { frameOf<TessaloomUI::WaveformCard>(e).freezeToggle(1, true); },
     {{kV1Freeze + 86, 1.0}},
     {}},
    {"click on the selected lane",
     [](TessaloomEditor& e) { frameOf<TessaloomUI::WaveformCard>(e).laneClick(0); },
     {},
     {},
     0},
    {"click on the other lane",
     [](TessaloomEditor& e) { frameOf<TessaloomUI::WaveformCard>(e).laneClick(1); },
     {{kVoiceSel, 1.0}},
     {},
     1},
    {"enable toggle",
     [](TessaloomEditor& e) { frameOf<TessaloomUI::WaveformCard>(e).enableToggle(1, false); },
     {{kV2Enable, 0.0}},
     {}},
    {"menu: load into lane 2",
     [](TessaloomEditor& e)
     { frameOf<TessaloomUI::WaveformCard>(e).onMenuAction(1, TessaloomUI::kWaveformLoadAudio, 0.1f, 0.2f); },
     {{kVoiceSel, 1.0}},
     {{0, 1, {}}},
     1},
    {"menu: record, then record again",
     [](TessaloomEditor& e)
     {
       // The first call selects the layer and turns the input on. The second finds the recording
       // under way and sets Input Mode back to 0. Voice Sel is sent both times although layer 1 is
       // already selected, which makes four gestures.
       frameOf<TessaloomUI::WaveformCard>(e).onMenuAction(0, TessaloomUI::kWaveformRecordAudio, 0, 1);
       frameOf<TessaloomUI::WaveformCard>(e).onMenuAction(0, TessaloomUI::kWaveformRecordAudio, 0, 1);
     },
     {{kVoiceSel, 0.0}, {kInputMode, inputLive}, {kVoiceSel, 0.0}, {kInputMode, 0.0}},
     {},
     0},
    {"menu: save",
     [](TessaloomEditor& e)
     { frameOf<TessaloomUI::WaveformCard>(e).onMenuAction(1, TessaloomUI::kWaveformSaveAudio, 0, 1); },
     {},
     {{1, 1, {}}}},
    {"menu: freeze a lane that is not frozen",
     [](TessaloomEditor& e)
     { frameOf<TessaloomUI::WaveformCard>(e).onMenuAction(0, TessaloomUI::kWaveformFreeze, 0, 1); },
     {{kV1Freeze, 1.0}},
     {}},
    {"menu: disable a layer whose toggle is on",
     [](TessaloomEditor& e)
     {
       // The menu entry flips what the toggle shows, so the toggle is set on by hand to make the
       // expected value 0.0. Writing the field sends nothing, so the only gesture comes from the
       // menu action.
       frameOf<TessaloomUI::WaveformCard>(e).display().lane(1).enableToggle->on = true;
       frameOf<TessaloomUI::WaveformCard>(e).onMenuAction(1, TessaloomUI::kWaveformEnableLayer, 0, 1);
     },
     {{kV2Enable, 0.0}},
     {}},
    {"menu: clear",
     [](TessaloomEditor& e)
     { frameOf<TessaloomUI::WaveformCard>(e).onMenuAction(1, TessaloomUI::kWaveformClearAudio, 0, 1); },
     {},
     {{5, 1, Bytes().i32(1).out}}},
    {"menu: copy always sends the whole layer",
     [](TessaloomEditor& e)
     { frameOf<TessaloomUI::WaveformCard>(e).onMenuAction(0, TessaloomUI::kWaveformCopyAudio, 0.2f, 0.4f); },
     {},
     {{6, 1, Bytes().i32(0).f32(0.0f).f32(1.0f).out}}},
    {"menu: copy the selection",
     [](TessaloomEditor& e)
     { frameOf<TessaloomUI::WaveformCard>(e).onMenuAction(1, TessaloomUI::kWaveformCopySelection, 0.2f, 0.4f); },
     {},
     {{6, 1, Bytes().i32(1).f32(0.2f).f32(0.4f).out}}},
    {"menu: trim, reset width and unknown ids are not the editor's",
     [](TessaloomEditor& e)
     {
       frameOf<TessaloomUI::WaveformCard>(e).onMenuAction(0, TessaloomUI::kWaveformTrimSelection, 0, 1);
       frameOf<TessaloomUI::WaveformCard>(e).onMenuAction(0, TessaloomUI::kWaveformResetWidth, 0, 1);
       // An id outside the menu, positive or negative, must fall through without a gesture or a
       // message, just as the two known entries above do here.
       frameOf<TessaloomUI::WaveformCard>(e).onMenuAction(0, 42, 0, 1);
       frameOf<TessaloomUI::WaveformCard>(e).onMenuAction(0, -1, 0, 1);
     },
     {},
     {}},
    {"menu: paste without a clipboard reader",
     [](TessaloomEditor& e)
     { frameOf<TessaloomUI::WaveformCard>(e).onMenuAction(1, TessaloomUI::kWaveformPasteAudio, 0, 1); },
     {},
     {},
     0},
    {"menu: paste when the clipboard holds no file",
     [](TessaloomEditor& e)
     {
       // The reader reports failure and leaves the path empty, so the paste ends before anything
       // is sent. The selection stays on layer 1 although lane 2 was asked for.
       frameOf<TessaloomUI::WaveformCard>(e).setClipboardReader(
         [](std::string& path)
         {
           path.clear();
           return false;
         });
       frameOf<TessaloomUI::WaveformCard>(e).onMenuAction(1, TessaloomUI::kWaveformPasteAudio, 0, 1);
     },
     {},
     {},
     0},
    {"menu: paste a file with a name outside ASCII",
     [](TessaloomEditor& e)
     {
       frameOf<TessaloomUI::WaveformCard>(e).setClipboardReader(
         [](std::string& path)
         {
           // The escapes are the UTF-8 bytes of two umlauts. The message must carry the same bytes
           // unchanged, so the expected payload is built from the same literal.
           path = "/home/m\xC3\xBCller/Kl\xC3\xA4nge.wav";
           return true;
         });
       frameOf<TessaloomUI::WaveformCard>(e).onMenuAction(1, TessaloomUI::kWaveformPasteAudio, 0, 1);
     },
     {},
     {{4, 1, Bytes().i32(1).cstr("/home/m\xC3\xBCller/Kl\xC3\xA4nge.wav").out}},
     1},
  };
  for (const CallbackCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    // The host lives through the whole table, and rows such as browse leave Voice Sel at 1. It is
    // put back before the editor is built, so that each row starts on layer 1. Other parameters
    // keep what earlier rows gave them, which matters when rows are added or reordered.
    setPlain(kVoiceSel, 0.0);
    openRecorded();
    c.act(*editor);
    const Gestures sent = gestures();
    // The loop below indexes the expected list by the sent one, so the sizes must agree first. A
    // mismatch ends the whole test, and the remaining rows do not run.
    ASSERT_EQ(sent.size(), c.gestures.size());
    for (std::size_t i = 0; i < sent.size(); ++i)
    {
      EXPECT_EQ(sent[i].first, c.gestures[i].first) << i;
      // Values such as 0.9995f start as floats and pass through the parameter's normalisation, so
      // they are compared within a millionth rather than exactly.
      EXPECT_NEAR(sent[i].second, c.gestures[i].second, 1e-6) << i;
    }
    EXPECT_EQ(recorder.messages, c.messages);
    // There are two layers, so 1 - selectedAfter is the other one. Checking both panels catches a
    // selection that lights the new card without clearing the old.
    if (c.selectedAfter >= 0)
    {
      EXPECT_EQ(header().layerSelector().selectedIndex, c.selectedAfter);
      EXPECT_TRUE(layerCardOf<TessaloomUI::LayerCard>(*editor, c.selectedAfter).panel().selected);
      EXPECT_FALSE(layerCardOf<TessaloomUI::LayerCard>(*editor, 1 - c.selectedAfter).panel().selected);
    }
  }
}

TEST_F(EditorHeader, TheDisplayReachesTheEditorThroughItsCallbacks)
{
  // The table calls the card's methods directly. This starts one step earlier, at the display, and
  // expects the same message as the clear row, which shows that the display is wired to the card.
  frameOf<TessaloomUI::WaveformCard>(*editor).display().onMenuAction(1, TessaloomUI::kWaveformClearAudio);
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_EQ(recorder.messages[0], (SentMessage{5, 1, Bytes().i32(1).out}));

  // A real press on the toggle inside the display must end in the same gesture as the table's
  // freeze row. The message from the clear above does not count here, because gestures() reads
  // only host events.
  press(frameOf<TessaloomUI::WaveformCard>(*editor).display().lane(1).freezeToggle);
  ASSERT_EQ(gestures().size(), 1u);
  EXPECT_EQ(gestures()[0], (std::pair<int, double>{kV1Freeze + 86, 1.0}));
}

TEST_F(EditorHeader, StopUndoesWhatRunsAndOtherwiseAsksForAReset)
{
  // play and input are the plain values the editor is made to read, and recording is the header's
  // own flag. Play is switched off before the input, and the reset message {3, -1} goes out only
  // when there was nothing to stop.
  struct StopCase
  {
    const char* name;
    double play;
    double input;
    bool recording;
    Gestures gestures;
    Messages messages;
  };
  const std::vector<StopCase> cases = {
    {"nothing runs", 0.0, 0.0, false, {}, {{3, -1, {}}}},
    {"playing and recording", 1.0, 1.0, false, {{kGlobalPlay, 0.0}, {kInputMode, 0.0}}, {}},
    {"live continuous only", 0.0, 2.0, false, {{kInputMode, 0.0}}, {}},
    {"a recording the editor started", 0.0, 0.0, true, {{kInputMode, 0.0}}, {}},
    // Stop reads only values above 0.5 as playing.
    {"play at exactly one half", 0.5, 0.0, false, {}, {{3, -1, {}}}},
  };
  for (const StopCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    openRecorded();
    // The overrides change what the editor reads through the recorder without writing to the
    // plug-in, so setting up a row adds no gesture. They are replaced after reopening because
    // openRecorded() leaves them alone.
    recorder.overrides = {{kGlobalPlay, c.play}, {kInputMode, c.input}};
    // In the row where only this flag is set, Input Mode reads 0, so the flag alone must make Stop
    // send the input's off gesture.
    header().setRecording(c.recording);
    // The lamp is lit by hand to match the play value, so that the check after the press shows
    // Stop putting it out.
    header().playButton().lit = c.play > 0.5;
    press(&header().stopButton());
    EXPECT_EQ(gestures(), c.gestures);
    EXPECT_EQ(recorder.messages, c.messages);
    EXPECT_FALSE(header().playButton().lit);
    // The input gesture is the last one in every row that has it, so back() is enough to find the
    // rows that must also clear the recording state. Testing for an empty list first keeps back()
    // valid.
    if (!c.gestures.empty() && c.gestures.back().first == kInputMode)
    {
      EXPECT_FALSE(header().recording());
      EXPECT_FALSE(header().recordButton().lit);
    }
  }
  recorder.overrides.clear();
}

TEST_F(EditorHeader, PlayFlipsThePlayParameterAndCountsOneHalfAsPlaying)
{
  // Each pair is the value read and the value that must be sent. A reading of 0.5 gives 0.0, so
  // Play treats one half as running, while Stop treats the same reading as stopped.
  for (const auto& [value, sent] : std::vector<std::pair<double, double>>{{0.0, 1.0}, {1.0, 0.0}, {0.5, 0.0}})
  {
    clear();
    recorder.overrides = {{kGlobalPlay, value}};
    press(&header().playButton());
    EXPECT_EQ(gestures(), (Gestures{{kGlobalPlay, sent}})) << value;
    EXPECT_EQ(header().playButton().lit, sent > 0.5) << value;
  }
  recorder.overrides.clear();
}

TEST_F(EditorHeader, LiveModeStartsWithoutTheCautionTheOpeningCountsAsDismissed)
{
  // The opening counts the live-input caution as dismissed and nothing clears that, standalone or not.
  for (bool standalone : {true, false})
  {
    SCOPED_TRACE(standalone ? "standalone" : "plug-in");
    openRecorded();
    TessaloomEditor::Opening opening;
    opening.standalone = standalone;
    editor->open(std::move(opening));
    // Cleared again after open(), so that the gestures below come from the live start alone.
    clear();
    // Choice 3 ends up as layer 2 with Input Mode at plain 2: Voice Sel goes out first, then the
    // input. Both are sent within this call, with no answer to a caution in between.
    header().startRecordOrLive(3);
    EXPECT_EQ(gestures(), (Gestures{{kVoiceSel, 1.0}, {kInputMode, norm(kInputMode, 2.0)}}));
    EXPECT_TRUE(header().recording());
    EXPECT_EQ(header().layerSelector().selectedIndex, 1);
    EXPECT_FALSE(TessaloomTest::statusBanner(*editor, 1)->isVisible());
  }
}

// The header's and the master strip's own switches are tested with their cards.
TEST_F(EditorHeader, TheLinkToggleSaysWhetherLayer2SharesLayer1sBuffer)
{
  // It lives in the display.
  TessaloomUI::Toggle* chain = frameOf<TessaloomUI::WaveformCard>(*editor).display().linkToggle();
  ASSERT_NE(chain, nullptr);
  // The toggle runs opposite to its parameter: switching it on sends kV2Buffer as 0, meaning that
  // layer 2 uses layer 1's buffer. It starts off here so that the first press links and the second
  // unlinks.
  chain->on = false;
  press(chain);
  EXPECT_EQ(gestures(), (Gestures{{kV2Buffer, 0.0}}));
  EXPECT_TRUE(frameOf<TessaloomUI::WaveformCard>(*editor).display().layer2Linked);
  press(chain);
  EXPECT_FALSE(frameOf<TessaloomUI::WaveformCard>(*editor).display().layer2Linked);
}

TEST_F(EditorHeader, SelectorsSwitchTheLayerAndThePage)
{
  header().layerSelector().setBounds(0, 0, 200, 20);
  press(&header().layerSelector(), 150, 10);
  EXPECT_EQ(gestures(), (Gestures{{kVoiceSel, 1.0}}));
  EXPECT_TRUE(layerCardOf<TessaloomUI::LayerCard>(*editor, 1).panel().selected);
  EXPECT_FALSE(layerCardOf<TessaloomUI::LayerCard>(*editor, 0).panel().selected);
  // The display keeps the layer in two fields, and a choice made in the header has to reach both.
  EXPECT_EQ(frameOf<TessaloomUI::WaveformCard>(*editor).display().currentLayer, 1);
  EXPECT_EQ(frameOf<TessaloomUI::WaveformCard>(*editor).display().selectedLayer, 1);

  clear();
  // The selector has five equal segments, so 4.5 segments is the middle of the last page and 0.5
  // the middle of the first.
  const float segment = header().pageSelector().width() / 5;
  press(&header().pageSelector(), segment * 4.5f, 5);
  EXPECT_EQ(header().pageSelector().selectedIndex, TessaloomEditor::kPageMod);
  EXPECT_TRUE(frameOf<TessaloomUI::ModulationPanel>(*editor).isVisible());
  EXPECT_FALSE(masterStrip().isVisible());
  press(&header().pageSelector(), segment * 0.5f, 5);
  EXPECT_EQ(header().pageSelector().selectedIndex, TessaloomEditor::kPageGrain);
  EXPECT_FALSE(frameOf<TessaloomUI::ModulationPanel>(*editor).isVisible());
  EXPECT_TRUE(masterStrip().isVisible());
  EXPECT_TRUE(gestures().empty()) << "a page is not a parameter";
}

TEST_F(EditorHeader, OpeningLeavesThePlugInInLayerModeAndBuildsTheTreeOnce)
{
  // A state saved in Single mode.
  editor.reset();
  // Set while no editor exists, so that the next opening finds Single mode. The editor is then
  // built directly, because openRecorded() would clear the very gesture this test looks for.
  setPlain(kVoiceMode, 0.0);
  clear();
  editor = std::make_unique<TessaloomEditor>(&recorder, &ApplyModCurve);
  EXPECT_EQ(gestures(), (Gestures{{kVoiceMode, 1.0}}));
  EXPECT_EQ(value(kVoiceMode), 1.0);
  EXPECT_EQ(header().voiceModeSelector().selectedIndex, 1);
  EXPECT_TRUE(recorder.messages.empty());

  EXPECT_FALSE(header().layerSelector().isVisible());
  EXPECT_FALSE(frameOf<TessaloomUI::ModulationPanel>(*editor).isVisible());
  EXPECT_FALSE(TessaloomTest::statusBanner(*editor, 0)->isVisible());
  // The banners are hidden but already placed on top, so making one visible is enough to show it
  // above the cards.
  EXPECT_TRUE(TessaloomTest::statusBanner(*editor, 0)->isOnTop());
  EXPECT_FALSE(TessaloomTest::statusBanner(*editor, 1)->isVisible());
  EXPECT_TRUE(TessaloomTest::statusBanner(*editor, 1)->isOnTop());
  EXPECT_TRUE(frameOf<TessaloomUI::WaveformCard>(*editor).display().isAncestorOf(
    frameOf<TessaloomUI::WaveformCard>(*editor).display().linkToggle()));
  EXPECT_EQ(header().playButton().iconKind, TessaloomUI::Button::kIconPlay);
  EXPECT_TRUE(header().aboutButton().transportLook);
  EXPECT_EQ(header().pageSelector().segments.size(), 5u);
  // The master strip's controls are bound to their parameters.
  EXPECT_EQ(cardControlOf(*editor, kV1Pan), &masterStrip().pan(0));
  EXPECT_EQ(cardControlOf(*editor, kDryWet), &masterStrip().dryWet());
  EXPECT_EQ(masterStrip().dryWet().leftLabel, "DRY");
  EXPECT_EQ(masterStrip().dryWet().rightLabel, "WET");
}

TEST_F(EditorHeader, AboutButtonCentresTheDialog)
{
  // The editor is built but open() has not run, so the dialog does not exist yet and the press
  // must pass without effect.
  press(&header().aboutButton());
  EXPECT_EQ(findFrame<KV::AboutDialog>(*editor), nullptr) << "nothing to show before the opener creates it";
  editor->open({});
  auto& about = frameOf<KV::AboutDialog>(*editor);
  EXPECT_FALSE(about.isVisible());
  press(&header().aboutButton());
  EXPECT_TRUE(about.isVisible());
  // The editor is 1280 by 752 here, so a dialog of 500 by 480 starts at (1280 - 500) / 2 = 390 and
  // (752 - 480) / 2 = 136.
  EXPECT_EQ(boundsIn(*editor, about), (visage::Bounds{390, 136, 500, 480}));
  // The dialog no longer fits, so it shrinks to leave 8 on every side: 300 - 16 = 284 wide and 200
  // - 16 = 184 high. The resize must reach it while it is showing.
  editor->setBounds(0, 0, 300, 200);
  EXPECT_EQ(boundsIn(*editor, about), (visage::Bounds{8, 8, 284, 184}));
}

TEST_F(EditorHeader, AFullRefreshShowsARecalledStateInTheHeaderAndMasterStrip)
{
  // Plain values, several for one layer only. The other layer's mute and power are checked as
  // well, to show that a refresh does not mix up the two.
  const std::pair<int, double> recalled[] = {{kHostSync, 1}, {kPlayMode, 1},  {kV1Mute, 1},        {kV2Solo, 1},
                                             {kV1Enable, 0}, {kV2Buffer, 1},  {kInputMode, 2},     {kGlobalPlay, 1},
                                             {kV2Pan, -0.5}, {kDryWet, 0.25}, {kV1LayerTrim, -12}, {kBPM, 93}};
  for (const auto& [p, v] : recalled)
    setPlain(p, v);
  clear();
  editor->showDisplay(kDisplayAllValues);
  // A refresh only reads. If showing a value sent it back, recalling a state would look like an
  // edit by the user.
  EXPECT_TRUE(gestures().empty());
  EXPECT_TRUE(header().syncToggle().on);
  EXPECT_TRUE(header().instToggle().on);
  EXPECT_TRUE(header().midiToggle().on);
  EXPECT_TRUE(masterStrip().mute(0).on);
  EXPECT_FALSE(masterStrip().mute(1).on);
  EXPECT_TRUE(masterStrip().solo(1).on);
  EXPECT_FALSE(masterStrip().power(0).on);
  EXPECT_TRUE(masterStrip().power(1).on);
  // kV2Buffer is 1 here, which shows as an unlinked toggle because the toggle's sense is inverted.
  EXPECT_FALSE(frameOf<TessaloomUI::WaveformCard>(*editor).display().linkToggle()->on)
    << "layer 2 keeps its own buffer";
  EXPECT_TRUE(header().recording());
  EXPECT_TRUE(header().recordButton().lit);
  EXPECT_TRUE(header().playButton().lit);
  EXPECT_FLOAT_EQ(masterStrip().pan(1).value(), -0.5f);
  EXPECT_FLOAT_EQ(masterStrip().dryWet().value, 0.25f);
  EXPECT_FLOAT_EQ(masterStrip().trim(0).value, -12.0f);
  EXPECT_FLOAT_EQ(header().tempoField().value(), 93.0f);
}

TEST_F(EditorHeader, FeedbackBadgeOpensItsLayersPopupBesideItsLane)
{
  // The popup has to take its amount from the parameter of the badge's own layer. The write counts
  // as the host's, not as a gesture, so the empty list checked at the end covers the opening of
  // the popup.
  setPlain(kV2LiveFB, 0.25);
  frameOf<TessaloomUI::WaveformCard>(*editor).feedbackBadge(1);
  auto& popup = frameOf<TessaloomUI::LiveFeedbackPopup>(*editor);
  EXPECT_TRUE(popup.isVisible());
  EXPECT_EQ(popup.layer, 1);
  EXPECT_FLOAT_EQ(popup.amount, 0.25f);
  EXPECT_EQ(popup.bounds(), (visage::Bounds{1003, 188, 240, 92})) << "placed under the top of lane 2";
  EXPECT_TRUE(gestures().empty());
}

TEST_F(EditorHeader, AMenuStillOpenWhenTheEditorClosesAnswersNothing)
{
  press(&header().openButton());
  press(&header().recordButton());
  // Both presses put up a menu that nobody has answered. In headless mode shown menus are kept for
  // takeShownMenus(), so an empty list shows that closing the editor withdrew them, and no later
  // answer can reach a destroyed frame.
  editor.reset();
  EXPECT_TRUE(visage::PopupMenu::takeShownMenus().empty());
}
}  // namespace
}  // namespace TessaloomTest
