// The header alone against the fake link: what its menus, switches and selectors send and ask of the editor, what
// it shows of the parameters and the published snapshot, and where it puts its frames. (Play and Stop, which read
// values a plain on/off parameter never takes, are tested in the editor over a link that reports them.)
#include "tests/ui/editor/CardsInTree.h"
#include "tests/ui/editor/cards/CardFixture.h"

#include "params/EParams.h"
#include "ui/controls/Button.h"
#include "ui/controls/MomentaryButton.h"
#include "ui/controls/NumericField.h"
#include "ui/controls/SegmentedControl.h"
#include "ui/controls/Toggle.h"
#include "ui/editor/cards/HeaderCard.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace TessaloomTest
{
namespace
{
using TessaloomUI::HeaderCard;
using Sent = std::vector<std::pair<int, double>>;

// Presses the header's frames, picks from the menus they open, and compares what comes out with
// exact, ordered lists. Gestures and messages collect in the link, while hook calls collect as
// strings in asked; clear() empties these three between steps but leaves the fixture's edited list
// alone. In the other direction a test writes link values or the snapshot and then calls
// showParams(), showParam() or publish(), because the link does not notify the header. Those three
// calls refresh different parts, and several tests rest on that difference.
class HeaderCardTest : public CardFixture
{
protected:
  HeaderCardTest()
  {
    HeaderCard::Hooks hooks;
    hooks.selectorChoseLayer = [this](int layer) { asked.push_back("layer selected " + std::to_string(layer)); };
    hooks.selectLayer = [this](int layer) { asked.push_back("select layer " + std::to_string(layer)); };
    hooks.pageChosen = [this](int page) { asked.push_back("page " + std::to_string(page)); };
    hooks.liveModeStarted = [this] { asked.push_back("live mode"); };
    hooks.aboutClicked = [this] { asked.push_back("about"); };
    header = &make<HeaderCard>(1248, 60, 1.0f, std::move(hooks));
  }
  // The values each gesture sent, by parameter.
  Sent sent() const
  {
    // Keeps the value steps and drops begin and end. The values are normalised, so expected plain
    // values go through toNormalized() first, except at the ends of the range.
    Sent values;
    for (const FakeLink::Gesture& g : link.gestures)
      if (g.step == 'v')
        values.emplace_back(g.parameter, g.value);
    return values;
  }
  std::vector<int> messageTags() const
  {
    std::vector<int> tags;
    for (const FakeLink::Message& m : link.messages)
      tags.push_back(m.tag);
    return tags;
  }
  void clear()
  {
    link.gestures.clear();
    link.messages.clear();
    asked.clear();
  }
  // The default point lies just inside the top left corner, which is enough for a button.
  // Selectors need an explicit x, since the position decides the segment.
  static void press(visage::Frame& frame, float x = 1.0f, float y = 1.0f) { pressAt(frame, x, y); }

  std::vector<std::string> asked;
  // Points at the card the fixture holds and does not own it. Once hold() has put another card in
  // its place, this pointer must not be used.
  HeaderCard* header = nullptr;
};

TEST_F(HeaderCardTest, LoadMenuSelectsTheLayerAndAsksThePlugInForItsDialog)
{
  press(header->openButton());
  auto shown = visage::PopupMenu::takeShownMenus();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].source, &header->openButton());
  ASSERT_EQ(shown[0].items.size(), 2u);
  EXPECT_EQ(shown[0].items[0].text, "Load Layer 1");
  EXPECT_EQ(shown[0].items[1].text, "Load Layer 2");
  // Menu ids count from 0, so id 1 is "Load Layer 2". The same index then appears in the hook
  // call, in the voice selection and as the control tag of the message.
  EXPECT_TRUE(shown[0].choose(1));
  EXPECT_EQ(asked, (std::vector<std::string>{"select layer 1"}));
  EXPECT_EQ(sent(), (Sent{{kVoiceSel, 1.0}}));
  // The path comes back through the plug-in's own dialog: nothing here carries one.
  ASSERT_EQ(link.messages.size(), 1u);
  EXPECT_EQ(link.messages[0].tag, 0);
  EXPECT_EQ(link.messages[0].ctrlTag, 1);
  EXPECT_TRUE(link.messages[0].bytes.empty());
}

TEST_F(HeaderCardTest, RecordMenuStartsARecordingThatTheNextRecordClickStops)
{
  press(header->recordButton());
  auto shown = visage::PopupMenu::takeShownMenus();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].source, &header->recordButton());
  std::vector<std::string> texts;
  for (const auto& item : shown[0].items)
    texts.push_back(item.text);
  // The three escaped bytes are the UTF-8 form of the long dash. A hex escape runs on for as long
  // as hex digits follow, so the space after the last one also ends it.
  EXPECT_EQ(texts, (std::vector<std::string>{"Record Layer 1", "Record Layer 2", "Start Live Mode \xE2\x80\x94 Layer 1",
                                             "Start Live Mode \xE2\x80\x94 Layer 2"}));

  // Ids 0 and 1 record a layer and ids 2 and 3 start live mode on it, so id 3 means live mode on
  // layer index 1.
  EXPECT_TRUE(shown[0].choose(3));
  EXPECT_EQ(asked, (std::vector<std::string>{"select layer 1", "live mode"}));
  // The layer is selected before the input mode changes, and the list checks that order. Live mode
  // sends input mode 2, plain recording 1, and stopping 0.
  EXPECT_EQ(sent(), (Sent{{kVoiceSel, 1.0}, {kInputMode, link.toNormalized(kInputMode, 2.0)}}));
  EXPECT_TRUE(header->recording());
  EXPECT_TRUE(header->recordButton().lit);

  clear();
  press(header->recordButton());
  // While a recording runs, the same button stops it at once and must not open the menu.
  EXPECT_TRUE(visage::PopupMenu::takeShownMenus().empty());
  EXPECT_EQ(sent(), (Sent{{kInputMode, 0.0}}));
  EXPECT_FALSE(header->recording());
  EXPECT_FALSE(header->recordButton().lit);

  clear();
  // Takes the same ids as the menu. Id 0 is a plain recording of the first layer, so the live mode
  // hook stays silent.
  header->startRecordOrLive(0);
  EXPECT_EQ(asked, (std::vector<std::string>{"select layer 0"}));
  EXPECT_EQ(sent(), (Sent{{kVoiceSel, 0.0}, {kInputMode, link.toNormalized(kInputMode, 1.0)}}));
  EXPECT_TRUE(link.messages.empty());
}

TEST_F(HeaderCardTest, EveryGestureOfItsMenusButtonsAndSelectorRunsTheEditedHook)
{
  // The header leaves this selector without a size, so the test gives it one. At a width of 200,
  // the press at x 150 falls in the second half and picks layer index 1.
  header->layerSelector().setBounds(0, 0, 200, 20);
  auto chooseFrom = [this](TessaloomUI::Button& button, int id)
  {
    press(button);
    auto shown = visage::PopupMenu::takeShownMenus();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].choose(id));
  };
  struct Case
  {
    const char* what;
    std::function<void()> act;
  };
  // The order of the rows matters: the live row leaves the header recording, and the row after it
  // needs that state to test the stopping click.
  const Case cases[] = {
    {"load menu", [&] { chooseFrom(header->openButton(), 1); }},
    {"record menu, live", [&] { chooseFrom(header->recordButton(), 2); }},
    {"record click while recording", [&] { press(header->recordButton()); }},
    {"play", [&] { press(header->playButton()); }},
    {"layer selector", [&] { press(header->layerSelector(), 150, 10); }},
  };
  for (const Case& c : cases)
  {
    clear();
    edited.clear();
    c.act();
    std::vector<int> parameters;
    for (const auto& [parameter, value] : sent())
      parameters.push_back(parameter);
    // Without this check a row that sent nothing would pass, because two empty lists are equal.
    EXPECT_FALSE(parameters.empty()) << c.what;
    EXPECT_EQ(edited, parameters) << c.what << ": the editor hears of each edit, in order";
  }
}

TEST_F(HeaderCardTest, AMenuStillOpenWhenTheHeaderGoesAnswersNothing)
{
  press(header->openButton());
  press(header->recordButton());
  // Neither menu was taken before the header is replaced, so an empty list afterwards shows that
  // both went away with the old header.
  hold(std::make_unique<HeaderCard>(context, HeaderCard::Hooks{}), 1248, 60, 1.0f);
  EXPECT_TRUE(visage::PopupMenu::takeShownMenus().empty());
}

TEST_F(HeaderCardTest, SwitchesSendTheirParametersAndInstAndMidiAreTwins)
{
  press(header->syncToggle());
  EXPECT_EQ(sent(), (Sent{{kHostSync, 1.0}}));

  clear();
  press(header->instToggle());
  EXPECT_EQ(sent(), (Sent{{kPlayMode, 1.0}}));
  // Both parameters are listed because clear() does not empty edited, so the sync press from above
  // is still there.
  EXPECT_EQ(edited, (std::vector<int>{kHostSync, kPlayMode})) << "the editor follows the play mode";
  EXPECT_TRUE(header->midiToggle().on) << "the twin follows";
  clear();
  // Both toggles stand for the play mode. The INST press turned this one on as well, so pressing
  // it now sends 0 and has to switch INST off.
  press(header->midiToggle());
  EXPECT_EQ(sent(), (Sent{{kPlayMode, 0.0}}));
  EXPECT_FALSE(header->instToggle().on);

  clear();
  press(header->resetButton());
  EXPECT_TRUE(sent().empty());
  ASSERT_EQ(link.messages.size(), 1u);
  EXPECT_EQ(link.messages[0].tag, 8);
  // Reset is a message and not a parameter edit. It carries -1 where the load menu puts a layer
  // index.
  EXPECT_EQ(link.messages[0].ctrlTag, -1);

  clear();
  press(header->aboutButton());
  EXPECT_EQ(asked, (std::vector<std::string>{"about"}));
  EXPECT_TRUE(sent().empty());
}

TEST_F(HeaderCardTest, SelectorsChooseTheLayerAndThePageAndTheFieldTheTempo)
{
  // The selector is hidden and has no size of its own, so the press below goes straight to the
  // frame with bounds set by the test.
  EXPECT_FALSE(header->layerSelector().isVisible());
  header->layerSelector().setBounds(0, 0, 200, 20);
  press(header->layerSelector(), 150, 10);
  EXPECT_EQ(sent(), (Sent{{kVoiceSel, 1.0}}));
  // A choice made on the selector itself runs selectorChoseLayer, while the menus run selectLayer.
  // The two strings differ so that a mix-up shows.
  EXPECT_EQ(asked, (std::vector<std::string>{"layer selected 1"}));
  header->showLayer(0);
  EXPECT_EQ(header->layerSelector().selectedIndex, 0);

  clear();
  // The five segments share the width equally, so 4.5 segments is the middle of the last one, page
  // 4, and 0.5 the middle of page 0.
  const float segment = header->pageSelector().width() / 5;
  press(header->pageSelector(), segment * 4.5f, 5);
  press(header->pageSelector(), segment * 0.5f, 5);
  EXPECT_EQ(asked, (std::vector<std::string>{"page 4", "page 0"}));
  EXPECT_TRUE(sent().empty()) << "a page is not a parameter";

  clear();
  TessaloomUI::NumericField& tempo = header->tempoField();
  press(tempo);
  // The field has to be clicked before it takes text. The whole entry sends a single value, the
  // normalised form of 90.
  tempo.mouseUp({});
  tempo.textInput("90");
  tempo.commitEdit();
  EXPECT_EQ(tempo.displayText(), "90");
  EXPECT_EQ(sent(), (Sent{{kBPM, link.toNormalized(kBPM, 90)}}));
}

TEST_F(HeaderCardTest, ShowingTheParametersSetsTheSwitchesTheVoiceModeAndTheTransport)
{
  const std::pair<int, double> recalled[] = {{kHostSync, 1},  {kPlayMode, 1},   {kVoiceMode, 0},
                                             {kInputMode, 2}, {kGlobalPlay, 1}, {kBPM, 93}};
  for (const auto& [p, v] : recalled)
    link.set(p, v);
  header->showParams();
  // Showing recalled values must send nothing, or each recall would go back to the host as an
  // edit.
  EXPECT_TRUE(link.gestures.empty());
  EXPECT_TRUE(header->syncToggle().on);
  EXPECT_TRUE(header->instToggle().on);
  EXPECT_TRUE(header->midiToggle().on);
  // The selector starts at index 1, so 0 proves that the recalled value was read.
  EXPECT_EQ(header->voiceModeSelector().selectedIndex, 0);
  EXPECT_TRUE(header->recording());
  EXPECT_TRUE(header->recordButton().lit);
  EXPECT_TRUE(header->playButton().lit);
  EXPECT_FLOAT_EQ(header->tempoField().value(), 93.0f);

  // A single moved parameter leaves the transport as the last full showing left it.
  link.set(kInputMode, 0);
  header->showParam(kInputMode);
  EXPECT_TRUE(header->recording());
  link.set(kVoiceMode, 1);
  header->showParam(kVoiceMode);
  EXPECT_EQ(header->voiceModeSelector().selectedIndex, 1);
}

TEST_F(HeaderCardTest, TheSnapshotShowsTheTempoPlayAndWhetherALoadRuns)
{
  link.snapshot.tempo = 96.0f;
  link.snapshot.loadIdle = false;
  link.set(kGlobalPlay, 1);
  // Play is already set in the link at this point, but a status publish refreshes only the Open
  // button here. The tempo and the play light wait for the live publish below.
  publish(kDisplayStatus);
  EXPECT_FALSE(header->openButton().enabled) << "Open waits while a load runs";
  EXPECT_NE(header->tempoField().value(), 96.0f) << "the tempo is a live part";
  EXPECT_FALSE(header->playButton().lit);
  publish(kDisplayLive);
  EXPECT_FLOAT_EQ(header->tempoField().value(), 96.0f);
  EXPECT_TRUE(header->playButton().lit);
  link.snapshot.loadIdle = true;
  publish(kDisplayStatus);
  EXPECT_TRUE(header->openButton().enabled);
}

TEST_F(HeaderCardTest, TheFramesHaveTheirLooksAndTheUnplacedOnesStayEmpty)
{
  EXPECT_EQ(header->playButton().iconKind, TessaloomUI::Button::kIconPlay);
  EXPECT_TRUE(header->aboutButton().transportLook);
  EXPECT_EQ(header->pageSelector().segments.size(), 5u);
  EXPECT_EQ(header->voiceModeSelector().selectedIndex, 1);
  // The frames have different types, so the list names their common base; a plain braced list
  // could not settle on one pointer type. Equality with default bounds checks position as well as
  // size.
  for (const visage::Frame* unplaced : std::initializer_list<const visage::Frame*>{
         &header->layerSelector(), &header->voiceModeSelector(), &header->midiToggle()})
    EXPECT_EQ(unplaced->bounds(), visage::Bounds{});
  // The preset strip's slot, left of SYNC.
  EXPECT_NEAR(header->presetSlot().x + header->presetSlot().width + 6.0f, header->syncToggle().bounds().x, 1.0f);
}
}  // namespace
}  // namespace TessaloomTest
