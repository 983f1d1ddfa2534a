// The waveform card alone: the lane toggles and link toggle at the parameters, the lanes fed from the published
// snapshot, the focused layer's lane, the live badges and their popups, and what a lane asks of the root.
#include "tests/ui/editor/cards/CardFixture.h"

#include "params/EParams.h"
#include "params/ModDestinationIds.h"
#include "ui/controls/LiveBadge.h"
#include "ui/controls/Toggle.h"
#include "ui/controls/WaveformDisplay.h"
#include "ui/editor/cards/WaveformCard.h"

#include <functional>
#include <string>
#include <vector>

namespace TessaloomTest
{
namespace
{
using TessaloomUI::PopupHost;
using TessaloomUI::WaveformCard;

// Drives a waveform card with two lanes against a fake link. Values reach the card by three
// routes: parameters set in the link and then shown, a snapshot that is published, and direct
// calls that stand for clicks and menu choices. What the card asks for comes back through the
// link's gestures and messages, the popups, the edited list and the two hooks recorded here.
// Setting a value in the link changes nothing on the card until a show call, a focus change or a
// publish brings it in.
class WaveformCardTest : public CardFixture
{
protected:
  WaveformCard& makeWaveform()
  {
    WaveformCard::Hooks hooks;
    // The hook only notes the request and does not move the focus, so a test that needs another
    // focused layer calls focusLayer itself.
    hooks.selectLayer = [this](int layer) { picked.push_back(layer); };
    hooks.toggleRecording = [this] { ++recordings; };
    return make<WaveformCard>(1207, 162, 1.0f, std::move(hooks));
  }
  // Kept in order and with repeats, so comparing the whole list also catches a layer picked twice.
  std::vector<int> picked;
  int recordings = 0;
};

TEST_F(WaveformCardTest, AFullRefreshPutsTheLaneTogglesAndTheLinkAtTheParameters)
{
  WaveformCard& waveform = makeWaveform();
  TessaloomUI::WaveformDisplay& display = waveform.display();
  // The toggles are pointers used below, so a null one has to end the test here.
  ASSERT_NE(display.lane(1).freezeToggle, nullptr);
  ASSERT_NE(display.linkToggle(), nullptr);
  link.set(kV1Enable, 0.0);
  link.set(kV2Enable, 1.0);
  link.set(kV2Freeze, 1.0);
  // The link toggle shows the opposite of this parameter: 1 gives layer 2 a buffer of its own and
  // turns the toggle off.
  link.set(kV2Buffer, 1.0);
  // One moved parameter leaves them: only a full refresh brings them in line.
  waveform.showParam(kV1Enable);
  EXPECT_TRUE(display.lane(0).enableToggle->on);
  waveform.showParams();
  EXPECT_FALSE(display.lane(0).enableToggle->on);
  EXPECT_TRUE(display.lane(1).enableToggle->on);
  EXPECT_FALSE(display.lane(0).freezeToggle->on);
  EXPECT_TRUE(display.lane(1).freezeToggle->on);
  EXPECT_FALSE(display.linkToggle()->on) << "layer 2 keeps its own buffer";
  EXPECT_TRUE(link.gestures.empty());
}

TEST_F(WaveformCardTest, TheFocusedLayerIsTheSelectedLaneAndTheChosenLayerTheCurrentOne)
{
  WaveformCard& waveform = makeWaveform();
  TessaloomUI::WaveformDisplay& display = waveform.display();
  // Set before the focus moves, since the focus change is what brings the freeze toggle of the
  // current lane in line.
  link.set(kV1Freeze, 1.0);
  focusLayer(1);
  EXPECT_EQ(display.selectedLayer, 1);
  EXPECT_EQ(display.currentLayer, 0) << "the focus alone moves only the selection";
  EXPECT_TRUE(display.lane(0).freezeToggle->on) << "the current lane's freeze follows its parameter";
  waveform.showLayerChosen(1);
  EXPECT_EQ(display.currentLayer, 1);
  EXPECT_EQ(display.selectedLayer, 1);
  // Layers count from 0, so 2 is past the last lane and must leave the current one alone.
  waveform.showLayerChosen(2);
  EXPECT_EQ(display.currentLayer, 1) << "no third lane";

  // A click on the focused lane asks nothing; one on the other lane picks its layer.
  waveform.laneClick(1);
  EXPECT_TRUE(picked.empty());
  EXPECT_TRUE(link.gestures.empty());
  waveform.laneClick(0);
  EXPECT_EQ(picked, (std::vector<int>{0}));
  // The pick goes out twice, through the hook and as the voice selection parameter, which carries
  // the layer index.
  EXPECT_EQ(link.sentValues(kVoiceSel), (std::vector<double>{0.0}));
  EXPECT_TRUE(selected.empty()) << "a lane selects through the display's own hook";
}

TEST_F(WaveformCardTest, TheLiveBadgesShowTheLoopLengthAndFeedbackAndOpenTheirPopups)
{
  WaveformCard& waveform = makeWaveform();
  TessaloomUI::WaveformDisplay& display = waveform.display();
  struct BadgeCase
  {
    const char* name;
    int layer;
    std::vector<std::pair<int, double>> values;
    std::string length;
    std::string feedback;
  };
  // The rows run in order on one link, so values stay set from row to row: the last row gets its
  // "FB 0%" from the feedback the third row set. Seconds show one decimal, where 3.25 gives
  // "3.2s", and feedback is a rounded percentage, where 0.125 gives "FB 13%". In free mode the
  // host sync parameter decides between bars and seconds.
  const std::vector<BadgeCase> cases = {
    {"seconds", 1, {{kV2LiveLenMode, 2}, {kV2LiveLen, 3.25}, {kV2LiveFB, 0.5}}, "3.2s", "FB 50%"},
    {"a division", 1, {{kV2LiveLenMode, 1}, {kV2LiveLenDiv, 5}, {kV2LiveFB, 0.125}}, "8 bars", "FB 13%"},
    {"free, synced to the host", 0, {{kV1LiveLenMode, 0}, {kHostSync, 1}, {kV1LiveFB, 0}}, "1 bar", "FB 0%"},
    {"free, unsynced", 0, {{kV1LiveLenMode, 0}, {kHostSync, 0}}, "6.0s", "FB 0%"},
  };
  for (const BadgeCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    for (const auto& [p, v] : c.values)
      link.set(p, v);
    waveform.showLiveBadges(c.layer);
    EXPECT_EQ(display.lane(c.layer).badgeA->text, c.length);
    EXPECT_EQ(display.lane(c.layer).badgeB->text, c.feedback);
  }
  // There is no lane 2, so this call and the feedback one below must do nothing; the single popup
  // recorded at the end is layer 1's.
  waveform.showLiveBadges(2);

  waveform.feedbackBadge(1);
  waveform.feedbackBadge(2);
  EXPECT_EQ(popups.opened, (std::vector<RecordingPopups::Opened>{{PopupHost::Popup::kLiveFeedback, 1}}));
}

TEST_F(WaveformCardTest, TheLivePartFeedsTheLanesTheFileNameAndTheGrainSizeLines)
{
  WaveformCard& waveform = makeWaveform();
  TessaloomUI::WaveformDisplay& display = waveform.display();
  link.snapshot.fileName = "take one.wav";
  // A line's fraction is the size's place between 0.001 and 1.5 seconds: (0.7505 - 0.001) / 1.499
  // = 0.5.
  link.snapshot.lanes[0].grainSize = 0.7505f;
  link.snapshot.lanes[1].grainSize = 0.5f;
  // Layer 2's size modulation at its full depth widens its line by half.
  link.snapshot.modulation[1][size_t(kModSize)] = 1.0f;
  link.set(kV2LiveLenMode, 1);
  link.set(kV2LiveLenDiv, 2);
  link.snapshot.lanes[1].liveLoop = true;
  link.snapshot.lanes[1].recording = true;
  link.snapshot.lanes[1].readRate = 48000.0f;

  // Neither of these flags carries the live part, so the file name and lines stay as they were
  // although the snapshot already holds new ones.
  publish(kDisplayStatus | kDisplayChangedParams);
  EXPECT_EQ(display.fileName, "");
  EXPECT_EQ(display.lane(0).grainSizeFraction, 0.0f);

  publish(kDisplayLive);
  EXPECT_EQ(display.fileName, "take one.wav");
  EXPECT_NEAR(display.lane(0).grainSizeFraction, 0.5f, 1e-6);
  // The modulated size is 0.5 * 1.5 = 0.75, which the same range turns into about 0.4997.
  EXPECT_NEAR(display.lane(1).grainSizeFraction, (0.75f - 0.001f) / 1.499f, 1e-6);
  EXPECT_EQ(display.lane(1).badgeA->text, "1 bar") << "a live loop's badges follow its parameters";
  ASSERT_TRUE(display.lane(1).badgeA->isVisible());
  click(*display.lane(1).badgeA);
  click(*display.lane(1).badgeB);
  EXPECT_EQ(popups.opened, (std::vector<RecordingPopups::Opened>{{PopupHost::Popup::kLiveLength, 1},
                                                                 {PopupHost::Popup::kLiveFeedback, 1}}));
  // The snapshot was given a name and sizes but no audio, and those alone must not make a lane
  // count as filled.
  EXPECT_FALSE(display.hasAudio(0));
  EXPECT_TRUE(link.gestures.empty());

  // The Size controls' values give the lines between published sizes.
  waveform.showGrainSizes({1.5f, 0.001f});
  EXPECT_FLOAT_EQ(display.lane(0).grainSizeFraction, 1.0f);
  EXPECT_FLOAT_EQ(display.lane(1).grainSizeFraction, 0.0f);
  waveform.setFileName("");
  EXPECT_EQ(display.fileName, "");
}

TEST_F(WaveformCardTest, RecordAndPasteFromTheLaneMenuGoThroughTheRootsHooks)
{
  WaveformCard& waveform = makeWaveform();
  waveform.onMenuAction(1, TessaloomUI::kWaveformRecordAudio, 0, 1);
  EXPECT_EQ(recordings, 1);
  // Recording from a lane's menu also picks that lane, so the take belongs to the layer whose menu
  // was opened.
  EXPECT_EQ(picked, (std::vector<int>{1}));
  EXPECT_EQ(link.sentValues(kVoiceSel), (std::vector<double>{1.0}));

  // Paste asks the clipboard reader the opening handed over; without one it does nothing.
  waveform.onMenuAction(0, TessaloomUI::kWaveformPasteAudio, 0, 1);
  EXPECT_TRUE(link.messages.empty());
  // The reader fills in the path and returns true to say that there is something to paste.
  waveform.setClipboardReader(
    [](std::string& path)
    {
      path = "/tmp/a.wav";
      return true;
    });
  waveform.onMenuAction(0, TessaloomUI::kWaveformPasteAudio, 0, 1);
  // Must stop the test on a wrong count, as the next line reads the first message.
  ASSERT_EQ(link.messages.size(), 1u);
  EXPECT_EQ(link.messages[0].tag, 4);
  EXPECT_EQ(picked, (std::vector<int>{1, 0}));
  EXPECT_EQ(recordings, 1);
}

TEST_F(WaveformCardTest, EveryGestureOfTheLanesRunsTheEditedHook)
{
  WaveformCard& waveform = makeWaveform();
  struct Case
  {
    const char* what;
    std::function<void()> act;
  };
  const Case cases[] = {
    {"lane click", [&] { waveform.laneClick(1); }},
    {"freeze", [&] { waveform.freezeToggle(1, true); }},
    {"enable", [&] { waveform.enableToggle(0, false); }},
    {"position drag", [&] { waveform.positionDrag(1, 0.25f); }},
    {"window", [&] { waveform.windowChange(0, 0.2f, 0.6f, true); }},
    {"menu freeze", [&] { waveform.onMenuAction(0, TessaloomUI::kWaveformFreeze, 0.0f, 1.0f); }},
  };
  for (const Case& c : cases)
  {
    // Both records start empty for each case, so the lists compared below hold only what this one
    // action caused.
    link.gestures.clear();
    edited.clear();
    c.act();
    std::vector<int> sent;
    for (const FakeLink::Gesture& g : link.gestures)
      if (g.step == 'v')
        sent.push_back(g.parameter);
    // Two empty lists would compare equal, so an action that sent nothing has to fail here first.
    EXPECT_FALSE(sent.empty()) << c.what;
    EXPECT_EQ(edited, sent) << c.what << ": the editor hears of each edit, in order";
  }
}

TEST_F(WaveformCardTest, AnEmptyRectangleEmptiesTheDisplay)
{
  WaveformCard& waveform = makeWaveform();
  EXPECT_EQ(waveform.display().bounds(), (visage::Bounds{0, 0, 1207, 162}));
  // Fractions are cut off, not rounded: 73.9 becomes 73 and 1207.6 becomes 1207. The display keeps
  // its origin at 0, 0 because its bounds are relative to the card.
  waveform.layoutIn(1.0f, 36.4f, 73.9f, 1207.6f, 162.2f);
  EXPECT_EQ(waveform.display().bounds(), (visage::Bounds{0, 0, 1207, 162}));
  EXPECT_EQ(waveform.bounds(), (visage::Bounds{36, 73, 1207, 162}));
  // A zero width is enough to count as empty, even with a height of 100.
  waveform.layoutIn(1.0f, 10, 10, 0, 100);
  EXPECT_EQ(waveform.display().bounds().width, 0.0f);
}
}  // namespace
}  // namespace TessaloomTest
