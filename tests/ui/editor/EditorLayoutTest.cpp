// Golden rectangles of the top-level layout and of the OUTPUT column at the default size (1280 x 752) and at the
// minimum size (680 x 660), and the layout's edge cases.
#include "EditorFixture.h"
#include "PopupOpeners.h"

#include "params/EParams.h"
#include "platform/visage/RecordingCanvas.h"
#include "ui/controls/Button.h"
#include "ui/controls/ControlLook.h"
#include "ui/controls/Dropdown.h"
#include "ui/controls/HoldButton.h"
#include "ui/controls/Knob.h"
#include "ui/controls/MomentaryButton.h"
#include "ui/controls/NumericField.h"
#include "ui/controls/SegmentedControl.h"
#include "ui/controls/Slider.h"
#include "ui/controls/StringField.h"
#include "ui/controls/Toggle.h"
#include "ui/controls/ToggleSwitch.h"
#include "ui/controls/TransposeModeSwitch.h"
#include "ui/controls/VUMeter.h"
#include "ui/controls/WaveformDisplay.h"
#include "ui/controls/XYPad.h"
#include "ui/editor/EditorFrames.h"
#include "ui/editor/StatusBanner.h"
#include "ui/editor/cards/WaveformCard.h"
#include "ui/panels/AboutDialog.h"
#include "ui/panels/ControllersPanel.h"
#include "ui/panels/LivePopups.h"
#include "ui/panels/MidiSettingsPopup.h"
#include "ui/panels/ModulationPanel.h"
#include "ui/panels/Panel.h"
#include "ui/panels/PresetStrip.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <tuple>
#include <typeinfo>
#include <vector>

namespace TessaloomTest
{
namespace
{
using TessaloomUI::TessaloomEditor;
using visage::Bounds;
using FrameOf = std::function<visage::Frame*(TessaloomEditor&)>;

struct Golden
{
  const char* name;
  FrameOf frame;
  Bounds at1280;
  Bounds at680;
};

class EditorLayout : public EditorFixture
{
protected:
  EditorLayout() { open(); }
  TessaloomUI::MidiSettingsPopup& midi() { return frameOf<TessaloomUI::MidiSettingsPopup>(*editor); }
};

// The frames the root composes, found in its tree.
template <class F> visage::Frame* inTree(TessaloomEditor& e) { return findFrame<F>(e); }
visage::Frame* controllersButtonOf(TessaloomEditor& e) { return buttonsLabelled(e, "Controllers").at(0); }
// The root's own untitled, unoutlined panel in the dark band's colour, behind the waveform and the pages.
visage::Frame* darkBandOf(TessaloomEditor& e)
{
  const auto found = framesWhere<TessaloomUI::Panel>(
    e, [&e](const TessaloomUI::Panel& p)
    { return p.parent() == &e && p.title.empty() && !p.outlined && p.faceColor == 0xFF39332Bu; });
  return found.size() == 1 ? found[0] : nullptr;
}
// The root's own FILTER card, which the SYNTH page shows beside the cards.
visage::Frame* filterCardOf(TessaloomEditor& e)
{
  const auto found = framesWhere<TessaloomUI::Panel>(e, [&e](const TessaloomUI::Panel& p)
                                                     { return p.parent() == &e && p.title == "FILTER"; });
  return found.size() == 1 ? found[0] : nullptr;
}

const std::vector<Golden>& topLevelTable()
{
  static const std::vector<Golden> table = {
    {"background", &inTree<TessaloomUI::PanelBackground>, {0, 0, 1280, 752}, {0, 0, 680, 660}},
    {"header bar",
     [](TessaloomEditor& e) { return &frameOf<TessaloomUI::HeaderCard>(e).bar(); },
     {16, 0, 1248, 60},
     {16, 0, 648, 32}},
    {"preset strip", [](TessaloomEditor& e) { return e.presetStripPanel(); }, {152, 16, 237, 28}, {89, 8, 123, 15}},
    {"SYNC",
     [](TessaloomEditor& e) { return &frameOf<TessaloomUI::HeaderCard>(e).syncToggle(); },
     {395, 16, 48, 28},
     {215, 8, 25, 15}},
    {"INST",
     [](TessaloomEditor& e) { return &frameOf<TessaloomUI::HeaderCard>(e).instToggle(); },
     {449, 16, 48, 28},
     {244, 8, 25, 15}},
    {"BPM",
     [](TessaloomEditor& e) { return &frameOf<TessaloomUI::HeaderCard>(e).tempoField(); },
     {503, 16, 50, 28},
     {274, 8, 27, 15}},
    {"RESET",
     [](TessaloomEditor& e) { return &frameOf<TessaloomUI::HeaderCard>(e).resetButton(); },
     {559, 16, 54, 28},
     {304, 8, 29, 15}},
    {"about",
     [](TessaloomEditor& e) { return &frameOf<TessaloomUI::HeaderCard>(e).aboutButton(); },
     {1217, 14, 32, 32},
     {639, 7, 17, 17}},
    {"pages",
     [](TessaloomEditor& e) { return &frameOf<TessaloomUI::HeaderCard>(e).pageSelector(); },
     {850, 12, 360, 36},
     {441, 6, 194, 19}},
    // The transport group starts 18 s right of RESET at both sizes: centring would overlap the left group.
    {"Play",
     [](TessaloomEditor& e) { return &frameOf<TessaloomUI::HeaderCard>(e).playButton(); },
     {632, 16, 36, 28},
     {343, 8, 19, 15}},
    {"Stop",
     [](TessaloomEditor& e) { return &frameOf<TessaloomUI::HeaderCard>(e).stopButton(); },
     {674, 16, 36, 28},
     {365, 8, 19, 15}},
    {"Record",
     [](TessaloomEditor& e) { return &frameOf<TessaloomUI::HeaderCard>(e).recordButton(); },
     {716, 16, 36, 28},
     {388, 8, 19, 15}},
    {"Open",
     [](TessaloomEditor& e) { return &frameOf<TessaloomUI::HeaderCard>(e).openButton(); },
     {758, 16, 36, 28},
     {411, 8, 19, 15}},
    {"dark band", darkBandOf, {18, 57, 1243, 697}, {17, 30, 645, 630}},
    {"waveform",
     [](TessaloomEditor& e) { return &frameOf<TessaloomUI::WaveformCard>(e).display(); },
     {36, 73, 1207, 162},
     {26, 39, 626, 87}},
    {"modulation page", &inTree<TessaloomUI::ModulationPanel>, {30, 255, 1219, 482}, {23, 137, 632, 514}},
    {"controllers button", controllersButtonOf, {1182, 726, 90, 18}, {620, 642, 55, 13}},
    {"load banner", [](TessaloomEditor& e) { return statusBanner(e, 0); }, {16, 66, 360, 26}, {16, 59, 360, 26}},
    {"caution banner", [](TessaloomEditor& e) { return statusBanner(e, 1); }, {16, 66, 460, 26}, {16, 59, 460, 26}},
    {"backdrop", &inTree<TessaloomEditor::PopupBackdrop>, {0, 0, 1280, 752}, {0, 0, 680, 660}},
    // Created, never shown.
    {"layer selector", [](TessaloomEditor& e) { return &frameOf<TessaloomUI::HeaderCard>(e).layerSelector(); }, {}, {}},
    {"Single/Layer",
     [](TessaloomEditor& e) { return &frameOf<TessaloomUI::HeaderCard>(e).voiceModeSelector(); },
     {},
     {}},
    {"power 1", [](TessaloomEditor& e) { return &frameOf<TessaloomUI::MasterStripCard>(e).power(0); }, {}, {}},
    {"power 2", [](TessaloomEditor& e) { return &frameOf<TessaloomUI::MasterStripCard>(e).power(1); }, {}, {}},
    {"closed MIDI settings", &inTree<TessaloomUI::MidiSettingsPopup>, {}, {}},
    {"closed controllers panel", &inTree<TessaloomUI::ControllersPanel>, {}, {}},
    {"hidden live length", &inTree<TessaloomUI::LiveLengthPopup>, {}, {}},
  };
  return table;
}

TEST_F(EditorLayout, TopLevelFramesAtTheDefaultAndTheMinimumSize)
{
  for (const bool minimum : {false, true})
  {
    editor->setBounds(0, 0, minimum ? 680 : 1280, minimum ? 660 : 752);
    for (const Golden& g : topLevelTable())
    {
      visage::Frame* frame = g.frame(*editor);
      // The editor's constructor builds every frame in the table, the popup backdrop included.
      if (frame == nullptr)
      {
        ADD_FAILURE() << g.name << " was not built";
        continue;
      }
      // Frames inside a card by the editor's coordinates; an empty rectangle is empty wherever its frame sits.
      const Bounds expected = minimum ? g.at680 : g.at1280;
      const Bounds at = expected == Bounds{} ? frame->bounds() : boundsIn(*editor, *frame);
      EXPECT_EQ(at, expected) << g.name << (minimum ? " at 680 x 660" : "");
    }
  }
}

TEST_F(EditorLayout, OpenCardsAndLivePopupsFollowTheirRules)
{
  struct Case
  {
    int width, height;
    Bounds midi, controllers, lengthOfLayer2, feedbackOfLayer1;
  };
  const Case cases[] = {
    {1280, 752, {530, 80, 220, 340}, {310, 80, 660, 420}, {1003, 188, 240, 156}, {1003, 105, 240, 92}},
    {680, 660, {230, 80, 220, 340}, {10, 80, 660, 420}, {523, 101, 129, 84}, {523, 56, 129, 49}},
    // Narrower than the controllers panel (a host that ignores the limits): the panel keeps its size.
    {600, 660, {190, 80, 220, 340}, {-30, 80, 660, 420}, {}, {}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.width);
    midi().open(0, 0);
    frameOf<TessaloomUI::ControllersPanel>(*editor).open();
    frameOf<TessaloomUI::LiveLengthPopup>(*editor).layer = 1;
    frameOf<TessaloomUI::LiveLengthPopup>(*editor).setVisible(true);
    frameOf<TessaloomUI::LiveFeedbackPopup>(*editor).layer = 0;
    frameOf<TessaloomUI::LiveFeedbackPopup>(*editor).setVisible(true);
    editor->setBounds(0, 0, static_cast<float>(c.width), static_cast<float>(c.height));
    editor->resized();
    EXPECT_EQ(midi().bounds(), c.midi);
    EXPECT_EQ(frameOf<TessaloomUI::ControllersPanel>(*editor).bounds(), c.controllers);
    if (c.width >= 680)
    {
      EXPECT_EQ(frameOf<TessaloomUI::LiveLengthPopup>(*editor).bounds(), c.lengthOfLayer2);
      EXPECT_EQ(frameOf<TessaloomUI::LiveFeedbackPopup>(*editor).bounds(), c.feedbackOfLayer1);
    }
    midi().close();
    frameOf<TessaloomUI::ControllersPanel>(*editor).close();
    frameOf<TessaloomUI::LiveLengthPopup>(*editor).setVisible(false);
    frameOf<TessaloomUI::LiveFeedbackPopup>(*editor).setVisible(false);
    editor->resized();
    EXPECT_EQ(midi().bounds(), Bounds{});
    EXPECT_EQ(frameOf<TessaloomUI::ControllersPanel>(*editor).bounds(), Bounds{});
    EXPECT_EQ(frameOf<TessaloomUI::LiveLengthPopup>(*editor).bounds(), Bounds{});
  }
}

TEST_F(EditorLayout, AVisibleAboutDialogIsCentredOnEveryPass)
{
  editor->open({});
  auto& about = frameOf<KV::AboutDialog>(*editor);
  editor->setBounds(0, 0, 1280, 752);
  EXPECT_EQ(about.bounds(), Bounds{}) << "hidden: not placed";
  pressAt(header().aboutButton(), 1.0f, 1.0f);
  editor->setBounds(0, 0, 680, 660);
  EXPECT_EQ(boundsIn(*editor, about), (Bounds{90, 90, 500, 480}));
}

TEST_F(EditorLayout, ATinyWindowMovesNothing)
{
  editor->setBounds(0, 0, 1280, 752);
  for (const auto& [w, h] : std::vector<std::pair<float, float>>{{99, 752}, {1280, 99}, {50, 50}})
  {
    editor->setBounds(0, 0, w, h);
    EXPECT_EQ(boundsIn(*editor, frameOf<TessaloomUI::WaveformCard>(*editor).display()), (Bounds{36, 73, 1207, 162}))
      << w << " x " << h;
    EXPECT_EQ(frameOf<TessaloomUI::PanelBackground>(*editor).bounds(), (Bounds{0, 0, 1280, 752}));
  }
}

// The frames a click can operate.
bool isControl(const visage::Frame& frame)
{
  using namespace TessaloomUI;
  const visage::Frame* f = &frame;
  return dynamic_cast<const Button*>(f) != nullptr || dynamic_cast<const HoldButton*>(f) != nullptr ||
         dynamic_cast<const MomentaryButton*>(f) != nullptr || dynamic_cast<const Toggle*>(f) != nullptr ||
         dynamic_cast<const ToggleSwitch*>(f) != nullptr || dynamic_cast<const Knob*>(f) != nullptr ||
         dynamic_cast<const Slider*>(f) != nullptr || dynamic_cast<const Dropdown*>(f) != nullptr ||
         dynamic_cast<const SegmentedControl*>(f) != nullptr || dynamic_cast<const NumericField*>(f) != nullptr ||
         dynamic_cast<const StringField*>(f) != nullptr || dynamic_cast<const XYPad*>(f) != nullptr ||
         dynamic_cast<const TransposeModeSwitch*>(f) != nullptr || dynamic_cast<const WaveformDisplay*>(f) != nullptr;
}

void forEachFrame(visage::Frame& frame, const std::function<void(visage::Frame&)>& visit)
{
  visit(frame);
  for (visage::Frame* child : frame.children())
    forEachFrame(*child, visit);
}

// It lies on top of the pages, so whatever it covers could not be clicked there.
TEST_F(EditorLayout, TheControllersButtonCoversNoControlOnAnyPageAtAnySize)
{
  // Lanes in use, so that the modulation page shows its row controls and the selected lane's editor.
  constexpr int kSources[] = {7, 1, 2, 6};  // StepSeq (selected), LFO, Envelope, EuclidLFO
  for (int lane = 0; lane < 4; ++lane)
    setPlain(kLane0Source + kLaneParamStride * lane, kSources[lane]);
  editor->showDisplay(kDisplayAllValues);
  for (const auto& [w, h] :
       {std::pair{680, 660}, std::pair{760, 680}, std::pair{900, 700}, std::pair{1024, 720}, std::pair{1280, 752},
        std::pair{1280, 1000}, std::pair{1700, 1000}, std::pair{2000, 1200}, std::pair{2400, 1500}})
    for (int page = 0; page < 5; ++page)
    {
      editor->setBounds(0, 0, static_cast<float>(w), static_cast<float>(h));
      showPage(page);
      const visage::Frame& button = *controllersButtonOf(*editor);
      ASSERT_TRUE(button.isShowing());
      const Bounds covered{button.positionInWindow().x, button.positionInWindow().y, button.width(), button.height()};
      forEachFrame(
        *editor,
        [&](visage::Frame& frame)
        {
          if (&frame == &button || !frame.isShowing() || !isControl(frame))
            return;
          const Bounds at{frame.positionInWindow().x, frame.positionInWindow().y, frame.width(), frame.height()};
          EXPECT_FALSE(at.intersects(covered))
            << typeid(frame).name() << " at (" << at.x << ", " << at.y << ", " << at.width << " x " << at.height
            << ") on page " << page << " at " << w << " x " << h;
        });
    }
}

// The font sizes of the texts a frame draws, at its text scale.
std::vector<float> textSizesDrawnBy(visage::Frame& frame)
{
  visage::RecordingCanvas canvas;
  canvas.setTextScale(frame.textScale());
  frame.draw(canvas);
  std::vector<float> sizes;
  for (const auto* text : canvas.callsNamed("text"))
    if (!text->text.empty())
      sizes.push_back(text->fontSize);
  return sizes;
}

// The only way into the controllers panel stays legible. Where the layout has shrunk its labels to their readable
// floor (the minimum width), the button's text is no smaller than the smallest label drawn near it; at every size
// its text keeps that floor and the button is taller than its text, with room to hit it; at the default size it
// keeps its designed 90 x 18 (and its text the designed ratio to the labels beside it).
TEST_F(EditorLayout, TheControllersButtonIsAsLegibleAsTheLabelsAroundIt)
{
  for (const auto& [w, h] : {std::pair{680, 660}, std::pair{680, 1000}, std::pair{700, 700}, std::pair{760, 680},
                             std::pair{1000, 660}, std::pair{1024, 720}, std::pair{1280, 752}})
    for (int page = 0; page < 5; ++page)
    {
      SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + ", page " + std::to_string(page));
      editor->setBounds(0, 0, static_cast<float>(w), static_cast<float>(h));
      showPage(page);
      visage::Frame& button = *controllersButtonOf(*editor);
      const std::vector<float> own = textSizesDrawnBy(button);
      ASSERT_EQ(own.size(), 1u);
      EXPECT_GE(own[0], TessaloomUI::kReadableTextSize);
      EXPECT_GE(button.height(), std::ceil(own[0]) + 4.0f);
      EXPECT_GE(button.width(), 40.0f);
      if (w <= 700)
      {
        const visage::Point at = button.positionInWindow();
        const Bounds near{at.x - 200, at.y - 200, button.width() + 400, button.height() + 400};
        float smallest = 1000.0f;
        forEachFrame(
          *editor,
          [&](visage::Frame& frame)
          {
            const Bounds bounds{frame.positionInWindow().x, frame.positionInWindow().y, frame.width(), frame.height()};
            if (&frame == &button || !frame.isShowing() || !bounds.intersects(near))
              return;
            for (const float size : textSizesDrawnBy(frame))
              smallest = std::min(smallest, size);
          });
        ASSERT_LT(smallest, 1000.0f) << "no label near the button";
        EXPECT_GE(own[0], smallest);
      }
      if (w == 1280 && h == 752)
      {
        EXPECT_EQ(button.width(), 90.0f);
        EXPECT_EQ(button.height(), 18.0f);
      }
    }
}

// Page visibility is what decides what a page shows: whatever rectangle a frame of another page keeps, it is hidden
// and so neither drawn nor reached by the mouse.
TEST_F(EditorLayout, EveryPageHidesTheFramesOfTheOtherPages)
{
  editor->setBounds(0, 0, 1280, 752);
  visage::MouseEvent press;
  press.button = visage::kMouseButtonLeft;
  for (int page = 0; page < TessaloomEditor::kPageCount; ++page)
  {
    SCOPED_TRACE(page);
    press.position = {header().pageSelector().width() / 5.0f * (static_cast<float>(page) + 0.5f), 4.0f};
    header().pageSelector().mouseDown(press);
    ASSERT_EQ(header().pageSelector().selectedIndex, page);
    // The global Morph and LFO Speed knobs belong to the GRAIN page.
    for (const char* label : {"Morph", "LFO Speed"})
      if (page != TessaloomEditor::kPageGrain)
      {
        EXPECT_FALSE(shownIn(*editor, *knobsLabelled(*editor, label).at(0))) << label;
      }
    // The master strip, its pans, trims and dry/wet slider, shows on the GRAIN page only.
    EXPECT_EQ(masterStrip().isVisible(), page == TessaloomEditor::kPageGrain);
    // The root's own frames of one page: the FILTER card and the signal-flow strip.
    const std::tuple<const char*, visage::Frame*, int> pageFrames[] = {
      {"FILTER", filterCardOf(*editor), TessaloomEditor::kPageSynth},
      {"flow strip", findFrame<TessaloomUI::FlowStrip>(*editor), TessaloomEditor::kPageFx}};
    for (const auto& [name, frame, itsPage] : pageFrames)
    {
      ASSERT_NE(frame, nullptr) << name;
      EXPECT_EQ(frame->isVisible(), itsPage == page) << name;
    }
    EXPECT_EQ(frameOf<TessaloomUI::ModulationPanel>(*editor).isVisible(), page == TessaloomEditor::kPageMod);
    EXPECT_TRUE(header().pageSelector().isVisible());
    EXPECT_TRUE(frameOf<TessaloomUI::WaveformCard>(*editor).isVisible());
    EXPECT_TRUE(frameOf<TessaloomUI::WaveformCard>(*editor).display().isVisible());
    EXPECT_FALSE(header().layerSelector().isVisible());
  }
}

struct OutputCase
{
  const char* name;
  float s, x, y, w, h;
  Bounds master, pan1, pan2, trim1, trim2, meter1, meter2, dryWet;
};

TEST_F(EditorLayout, OutputColumnAtTheDefaultAndTheMinimumSize)
{
  // The column's rectangle as the GRAIN page hands it over: 14 % of the page's inner width, minus one gap.
  const OutputCase cases[] = {
    {"1280 x 752",
     752.0f / 750.0f,
     1079.17312f,
     255.68f,
     170.789547f,
     482.282667f,
     {1079, 255, 170, 482},
     {1089, 298, 52, 72},
     {1149, 298, 52, 72},
     {1087, 378, 56, 291},
     {1147, 378, 56, 291},
     {1212, 316, 12, 353},
     {1226, 316, 12, 353},
     {1087, 678, 151, 32}},
    {"680 x 660",
     0.54f,
     567.8368f,
     137.7f,
     88.6032f,
     514.74f,
     {567, 137, 88, 514},
     {572, 160, 27, 38},
     {602, 160, 27, 38},
     {571, 203, 30, 410},
     {601, 203, 30, 410},
     {634, 170, 6, 443},
     {642, 170, 6, 443},
     {572, 618, 76, 17}},
  };
  for (const OutputCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    masterStrip().layoutIn(c.s, c.x, c.y, c.w, c.h);
    EXPECT_EQ(boundsIn(*editor, masterStrip().panel()), c.master);
    EXPECT_EQ(boundsIn(*editor, masterStrip().pan(0)), c.pan1);
    EXPECT_EQ(boundsIn(*editor, masterStrip().pan(1)), c.pan2);
    EXPECT_EQ(boundsIn(*editor, masterStrip().trim(0)), c.trim1);
    EXPECT_EQ(boundsIn(*editor, masterStrip().trim(1)), c.trim2);
    EXPECT_EQ(boundsIn(*editor, masterStrip().meter(0)), c.meter1);
    EXPECT_EQ(boundsIn(*editor, masterStrip().meter(1)), c.meter2);
    EXPECT_EQ(boundsIn(*editor, masterStrip().dryWet()), c.dryWet);
    EXPECT_TRUE(masterStrip().pan(0).sectionStyle);
    for (TessaloomUI::Toggle* t :
         {&masterStrip().mute(0), &masterStrip().mute(1), &masterStrip().solo(0), &masterStrip().solo(1)})
      EXPECT_EQ(t->bounds(), Bounds{}) << "the column never shows mutes and solos";
    const auto& dividers = masterStrip().panel().dividers;
    ASSERT_EQ(dividers.size(), 3u);
    EXPECT_NEAR(dividers[0].y, 35.0f * c.s, 1e-4);
    EXPECT_NEAR(dividers[1].height, c.h - 3.6f - 43.0f * c.s - 24.0f * c.s - 32.0f * c.s, 1e-3);
  }
}
}  // namespace
}  // namespace TessaloomTest
