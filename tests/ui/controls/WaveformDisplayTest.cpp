// Waveform display: children and layout, the idle-tick setters, motion between ticks, peak columns, what the
// lanes and the overlay draw, mouse gestures, the lane menu and file drags, driven through a frame tree.
#include "ui/controls/WaveformDisplay.h"
#include "platform/visage/FrameHost.h"
#include "platform/visage/PopupMenu.h"
#include "storage/WaveformOverview.h"
#include "tests/ui/controls/DisplayTestSupport.h"
#include "ui/controls/ControlLook.h"
#include "ui/controls/LiveBadge.h"
#include "ui/controls/Toggle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <numeric>

namespace
{
using namespace TessaloomUI;
using displaytest::PathRecordingCanvas;
using visage::Point;

// The overview of audio as a buffer of exactly its length holds it.
std::shared_ptr<const WaveformOverview> overviewOf(const std::vector<float>& frames)
{
  // The capacity is the frame count itself, so tests can check clamping against it; an empty
  // vector still gets a capacity of 1.
  auto overview = std::make_shared<WaveformOverview>(std::max<uint64_t>(frames.size(), 1));
  overview->Build(frames.data(), frames.size());
  return overview;
}

// Builds one log line that tests compare as text. For example, ("window", 0, {0.49f, 0.5f}, true)
// becomes "window 0 0.490 0.500 true". With the default flag of -1 no word is added, and a bool
// argument arrives as 0 or 1.
std::string fmt(const char* name, int lane, std::initializer_list<float> values, int flag = -1)
{
  std::string s = std::string(name) + " " + std::to_string(lane);
  for (const float v : values)
  {
    char buffer[32];
    // Three decimals hide small float errors, so 11 / 600 is expected as 0.018 whichever way it
    // was computed.
    std::snprintf(buffer, sizeof buffer, " %.3f", static_cast<double>(v));
    s += buffer;
  }
  if (flag >= 0)
    s += flag ? " true" : " false";
  return s;
}

// A 600 × 204 display (scale 1: lanes 100 high, lane 1 from y = 104) in a frame tree, with every callback
// logged and a clock the test steps.
class WaveformFixture : public testing::Test
{
protected:
  WaveformFixture()
  {
    // Headless menus are recorded instead of opened; takeShownMenus hands them to the test, which
    // picks an item with choose.
    visage::PopupMenu::setHeadless(true);
    root.setBounds(0, 0, 700, 300);
    root.addChild(&display);
    display.setBounds(0, 0, 600, 204);
    // Time stands still unless a test raises clockNs, which makes the rebuild pause and the
    // animation timeout repeatable.
    display.setClock([this] { return clockNs; });
    display.setOnPositionDrag([this](int l, float p) { log.push_back(fmt("position", l, {p})); });
    // The head index is logged as a float, so the third head, index 2, reads "2.000".
    display.setOnHeadDrag([this](int l, int h, float p) { log.push_back(fmt("head", l, {float(h), p})); });
    display.setOnWindowChange(
      [this](int l, float s, float e, bool move) {
        log.push_back(fmt("window", l, {s, e}, move));
      });
    display.setOnWindowDisplay(
      [this](int l, float s, float e, bool shown) {
        log.push_back(fmt("display", l, {s, e}, shown));
      });
    display.setOnLaneClick([this](int l) { log.push_back(fmt("lane", l, {})); });
    display.setOnBrowse([this](int l) { log.push_back(fmt("browse", l, {})); });
    display.setOnAudioMenuAction(
      [this](int l, int id, float s, float e) {
        log.push_back(fmt("menu", l, {float(id), s, e}));
      });
    // Logs just the first path, so the list must not be empty when this callback runs.
    display.setOnFilesDropped([this](int l, const std::vector<std::string>& paths)
                              { log.push_back(fmt("dropped", l, {}) + " " + paths.front()); });
    display.setOnFreezeToggle([this](int l, int zero, bool on) { log.push_back(fmt("freeze", l, {float(zero)}, on)); });
    display.setOnEnableToggle([this](int l, bool on) { log.push_back(fmt("enable", l, {}, on)); });
    display.setOnLoopLengthBadgeClick([this](int l) { log.push_back(fmt("badgeA", l, {})); });
    display.setOnFeedbackBadgeClick([this](int l) { log.push_back(fmt("badgeB", l, {})); });
  }
  // Menus left over are taken so that none reaches the next test, and headless mode is switched
  // back off. The display is declared after root and so dies first; it must leave the tree before
  // that.
  ~WaveformFixture() override
  {
    visage::PopupMenu::takeShownMenus();
    visage::PopupMenu::setHeadless(false);
    root.removeChild(&display);
  }

  // Fills a lane with a sine wave of the given peak level. Calling it again with the same count
  // gives new content at the same length, which the rebuild timing relies on.
  void loadLane(int lane, std::size_t count = 6000, float level = 0.5f)
  {
    samples[lane].assign(count, 0.0f);
    for (std::size_t i = 0; i < count; ++i)
      samples[lane][i] = level * std::sin(static_cast<float>(i) * 0.01f);
    display.setLayerWaveform(lane, overviewOf(samples[lane]), count);
  }
  void press(Point p, int modifiers = 0, int button = visage::kMouseButtonLeft)
  {
    // The 1000 added before each press keeps separate presses from pairing up as a double click;
    // doubleClick adds just 100 for its second press.
    host.mouseDown(p, button, modifiers, time += 1000);
  }
  void click(Point p, int modifiers = 0)
  {
    press(p, modifiers);
    host.mouseUp(p, visage::kMouseButtonLeft, modifiers);
  }
  // The first click is a full one and logs its own events, so tests that use this look at the end
  // of the log.
  void doubleClick(Point p)
  {
    click(p);
    host.mouseDown(p, visage::kMouseButtonLeft, 0, time += 100);
    host.mouseUp(p, visage::kMouseButtonLeft, 0);
  }
  // The pointer reaches its target in one move, so a drag gives one report for the move besides
  // what the press and the release log.
  void drag(Point from, Point to, int modifiers = 0)
  {
    press(from, modifiers);
    host.mouseMove(to, modifiers);
    host.mouseUp(to, visage::kMouseButtonLeft, modifiers);
  }
  // Returns the log and leaves it empty, so each check sees just the events since the previous
  // take.
  std::vector<std::string> takeLog() { return std::exchange(log, {}); }

  visage::Frame root{"root"};
  // Holds a reference to root and therefore must be declared after it.
  visage::FrameHost host{root};
  WaveformDisplay display;
  int64_t clockNs = 1'000'000'000;
  double time = 0;
  std::vector<float> samples[2];
  std::vector<std::string> log;
};

// ---- children and layout ----

TEST_F(WaveformFixture, ChildrenAreCreatedOwnedAndLaidOut)
{
  EXPECT_EQ(display.children().size(), 9u);  // overlay, 2 × (freeze, enable), 2 × (badge A, badge B)
  EXPECT_TRUE(display.isCached());
  EXPECT_TRUE(display.overlay().ignoresMouseEvents());
  EXPECT_EQ(display.overlay().bounds(), (visage::Bounds{0, 0, 600, 204}));
  for (int l = 0; l < 2; ++l)
  {
    const auto& lane = display.lane(l);
    EXPECT_EQ(lane.freezeToggle->label(), "Freeze");
    EXPECT_EQ(lane.freezeToggle->lookVariant, 1);
    EXPECT_EQ(lane.freezeToggle->onColour, 0xFF5A9A6Au);
    EXPECT_FALSE(lane.freezeToggle->on);
    EXPECT_EQ(lane.enableToggle->iconKind, 2);
    EXPECT_TRUE(lane.enableToggle->on);
    EXPECT_EQ(lane.enableToggle->onColour, l == 0 ? 0xFFD98265u : 0xFF6FA980u);
    EXPECT_FALSE(lane.badgeA->isVisible());
    EXPECT_FALSE(lane.badgeB->isVisible());
  }
  EXPECT_FLOAT_EQ(display.lane(0).height, 100.0f);
  EXPECT_FLOAT_EQ(display.lane(1).top, 104.0f);
  // The row is laid out from the right: 6 px of margin, a 22 px enable toggle from 572 to 594, a 4
  // px gap, then the freeze toggle from 516 to 568. Lane 1 has the same row 104 px lower.
  EXPECT_EQ(display.lane(0).enableToggle->bounds(), (visage::Bounds{572, 6, 22, 22}));
  EXPECT_EQ(display.lane(0).freezeToggle->bounds(), (visage::Bounds{516, 6, 52, 22}));
  EXPECT_EQ(display.lane(1).freezeToggle->bounds(), (visage::Bounds{516, 110, 52, 22}));

  // The link toggle joins lane 1's row and belongs to the display; replacing it frees the old one.
  Toggle* link = display.setLinkToggle(std::make_unique<Toggle>());
  // Placed 4 px left of lane 1's freeze toggle: 516 - 4 - 22 = 490.
  EXPECT_EQ(link->bounds(), (visage::Bounds{490, 110, 22, 22}));
  EXPECT_EQ(display.children().size(), 10u);
  // The count staying at 10 shows that the first toggle left the tree, so link must not be used
  // from here on.
  display.setLinkToggle(std::make_unique<Toggle>());
  EXPECT_EQ(display.children().size(), 10u);
  display.setLinkToggle(nullptr);
  EXPECT_EQ(display.children().size(), 9u);
}

TEST_F(WaveformFixture, NarrowDisplayScalesTheRowAndBadgesTakeRoom)
{
  // 300 of 600 px halves everything: lanes (102 - 2) / 2 = 50 high with a 2 px gap, and the enable
  // toggle at 572 / 2 = 286.
  display.setBounds(0, 0, 300, 102);  // s = 0.5
  EXPECT_FLOAT_EQ(display.lane(0).height, 50.0f);
  EXPECT_FLOAT_EQ(display.lane(1).top, 52.0f);
  EXPECT_EQ(display.lane(0).enableToggle->bounds(), (visage::Bounds{286, 3, 11, 11}));
  EXPECT_EQ(display.lane(0).freezeToggle->bounds(), (visage::Bounds{258, 3, 26, 11}));

  display.setBounds(0, 0, 600, 204);
  // The arguments after the lane are take length, write position, record limit, sample rate,
  // recording and loop mode.
  display.setLiveRecordState(1, 1000, 10, 48000, 48000.0f, true, true);
  const auto& lane = display.lane(1);
  EXPECT_TRUE(lane.live.badgesShown);
  EXPECT_TRUE(lane.badgeA->isVisible());
  // With no link toggle set, the badges follow the freeze toggle directly: 516 - 4 - 56 = 456,
  // then 456 - 4 - 48 = 404.
  EXPECT_EQ(lane.badgeA->bounds(), (visage::Bounds{456, 110, 56, 22}));
  EXPECT_EQ(lane.badgeB->bounds(), (visage::Bounds{404, 110, 48, 22}));
  EXPECT_FALSE(display.lane(0).badgeA->isVisible());
  display.setLiveRecordState(1, 1000, 10, 48000, 48000.0f, false, true);
  EXPECT_FALSE(lane.badgeA->isVisible()) << "recording alone shows the badges, not loop mode";
}

TEST_F(WaveformFixture, ChildCallbacksReachTheEditor)
{
  // Recording has to be on first, as the badges are hidden otherwise and could not take the first
  // two clicks.
  display.setLiveRecordState(0, 1000, 10, 48000, 48000.0f, true, true);
  click({460, 15});
  click({410, 15});
  click({540, 15});
  click({580, 15});
  // Freeze starts off and enable starts on, so one click reports true for the former and false for
  // the latter.
  EXPECT_EQ(takeLog(), (std::vector<std::string>{"badgeA 0", "badgeB 0", "freeze 0 0.000 true", "enable 0 false"}));
}

// ---- setters ----

TEST_F(WaveformFixture, WaveformOverviewIsSharedAndClearedOnce)
{
  std::vector<float> audio(500, 0.25f);
  const auto overview = overviewOf(audio);
  display.setLayerWaveform(0, overview, audio.size());
  // A reference into the lane, so the checks below see later changes without fetching it again.
  const auto& cache = display.lane(0).cache;
  EXPECT_EQ(cache.overview, overview) << "held, not copied";
  EXPECT_EQ(cache.sampleCount, 500u);
  EXPECT_TRUE(cache.dirty);
  EXPECT_TRUE(display.hasAudio(0));
  display.setLayerWaveform(0, overview, 900);
  EXPECT_EQ(cache.sampleCount, 500u) << "never more frames than the overview holds";

  display.setLayerWaveform(1, nullptr, 0);
  // There are two lanes; index 5 is ignored and leaves no trace in the log.
  display.setLayerWaveform(5, overview, audio.size());
  EXPECT_TRUE(takeLog().empty()) << "clearing an empty lane reports nothing";

  // A pushed selection is not reported back, so the one event expected below comes from clearing
  // the audio, which also resets the window to 0..1.
  display.setSelection(0, 0.2f, 0.6f, true);
  display.setLayerWaveform(0, nullptr, 0);
  EXPECT_EQ(takeLog(), (std::vector<std::string>{"display 0 0.000 1.000 false"}));
  EXPECT_FALSE(display.hasAudio(0));
  EXPECT_EQ(cache.overview, nullptr);
  // The lane shared ownership; the test's own pointer is the one left.
  EXPECT_EQ(overview.use_count(), 1) << "let go";
  EXPECT_FLOAT_EQ(display.lane(0).view.start, 0.0f);
}

TEST_F(WaveformFixture, SelectionPushIsClampedAndNarrowOnesReset)
{
  struct Case
  {
    float s, e;
    bool shown;
    float vs, ve;
    bool vshown;
  };
  // The third row is 0.005 wide, too narrow, and falls back to the full, unshown window. In the
  // last row a NaN end counts as 1, while the valid start is kept.
  const Case cases[] = {
    {0.2f, 0.6f, true, 0.2f, 0.6f, true},
    {-1.0f, 2.0f, true, 0.0f, 1.0f, true},
    {0.5f, 0.505f, true, 0.0f, 1.0f, false},
    {0.5f, NAN, false, 0.5f, 1.0f, false},
  };
  for (const Case& c : cases)
  {
    // The rows run on the same lane without a reset, so every push has to replace what the
    // previous one left.
    display.setSelection(1, c.s, c.e, c.shown);
    const auto& v = display.lane(1).view;
    EXPECT_FLOAT_EQ(v.start, c.vs);
    EXPECT_FLOAT_EQ(v.end, c.ve);
    EXPECT_EQ(v.selectionShown, c.vshown);
  }
}

// Reported positions arrive while the drawn one moves by itself. Small differences are ignored on
// a moving lane, because snapping to them would make the line jitter.
TEST_F(WaveformFixture, RegionResyncsOnlyWhenTheDrawnPositionIsOff)
{
  loadLane(0, 48000);
  // Called here for its sample rate: at 48000 Hz the 48000 frames last one second, so 0.1 s of
  // motion equals 0.1 of the lane.
  display.setLiveRecordState(0, 0, 0, 1, 48000.0f, false, false);
  // The arguments after the lane are playhead, start, end, speed, loop, frozen and playing.
  display.setLayerRegion(0, 0.5f, 0.0f, 1.0f, 1.0f, false, false, true);
  const auto& lane = display.lane(0);
  EXPECT_TRUE(lane.displayedPositionValid);
  EXPECT_FLOAT_EQ(lane.displayedPosition, 0.5f);
  display.advanceRecordHead(0.1);  // one second of audio: 0.1 further
  EXPECT_NEAR(lane.displayedPosition, 0.6f, 1e-5f);

  display.setLayerRegion(0, 0.60005f, 0.0f, 1.0f, 1.0f, false, false, true);
  EXPECT_NEAR(lane.displayedPosition, 0.6f, 1e-5f) << "within 0.0001 on a moving lane: left alone";
  display.setLayerRegion(0, 0.7f, 0.0f, 1.0f, 1.0f, false, false, true);
  EXPECT_FLOAT_EQ(lane.displayedPosition, 0.7f) << "further off: snapped";
  // The report is just 0.00005 off the drawn 0.7, as small as the one ignored above. Being frozen
  // is what makes the difference.
  display.setLayerRegion(0, 0.70005f, 0.0f, 1.0f, 1.0f, false, true, true);
  EXPECT_FLOAT_EQ(lane.displayedPosition, 0.70005f) << "a frozen lane does not move: snapped";
  EXPECT_TRUE(lane.freezeToggle->on);
  EXPECT_TRUE(takeLog().empty()) << "following the engine's freeze reports nothing";

  display.setLayerRegion(0, 0.3f, 0.6f, 0.4f, 1.0f, true, false, false);
  EXPECT_FALSE(lane.play.loopActive) << "a loop needs end above start";
  // Out-of-range values are clamped before the loop is judged: the start becomes 0, below the end
  // of 0.9, so the loop holds.
  display.setLayerRegion(0, 1.5f, -0.5f, 0.9f, 1.0f, true, false, false);
  EXPECT_FLOAT_EQ(lane.play.playhead, 1.0f);
  EXPECT_FLOAT_EQ(lane.play.start, 0.0f);
  EXPECT_TRUE(lane.play.loopActive);
}

TEST_F(WaveformFixture, HeadsClampCountAndSnapOnlyOnJumps)
{
  const float positions[] = {0.1f, 0.98f, 0.5f};
  const float speeds[] = {1.0f, 1.0f, 1.0f};
  // The count of 5 has to be cut to 3 before the arrays are read, since they hold three elements.
  display.setLayerHeads(0, positions, 5, speeds);
  const auto& heads = display.lane(0).heads;
  EXPECT_EQ(heads.count, 3);
  EXPECT_FLOAT_EQ(heads.displayed[1], 0.98f);

  const float wrapped[] = {0.1f, 0.02f, 0.8f};
  display.setLayerHeads(0, wrapped, 3, speeds);
  // Distance is measured around the end of the sample, so a head that has just wrapped is not
  // taken for a jump.
  EXPECT_FLOAT_EQ(heads.displayed[1], 0.98f) << "0.98 to 0.02 is a step of 0.04 around the wrap";
  EXPECT_FLOAT_EQ(heads.displayed[2], 0.8f) << "a jump of 0.3 snaps";

  click({300, 50});  // no audio: browse; selecting a head needs audio
  loadLane(0);
  display.setLayerHeads(0, wrapped, 3, speeds);
  // Head 3 stands at 0.8, which is x = 480; a press there selects index 2.
  press({0.8f * 600, 50});
  host.mouseUp({0.8f * 600, 50}, visage::kMouseButtonLeft, 0);
  EXPECT_EQ(heads.selected, 2);
  display.setLayerHeads(0, wrapped, 2, nullptr);
  EXPECT_EQ(heads.selected, 0) << "a selected head beyond the new count goes back to head 1";
  EXPECT_FLOAT_EQ(heads.speeds[1], 0.0f) << "no speeds read as zeros";
  // Even with no positions one head stays, because head 1 is always present.
  display.setLayerHeads(0, nullptr, 0, nullptr);
  EXPECT_EQ(heads.count, 1);
}

TEST_F(WaveformFixture, LoopedPlayheadAdvancesAndWrapsInsideTheLoop)
{
  loadLane(1, 48000);  // one second at 48 kHz
  // The loop is 0.1 wide and 16 ms of a one-second sample is a step of 0.016.
  display.setLayerRegion(1, 0.2f, 0.2f, 0.3f, 1.0f, true, false, true);
  const auto& lane = display.lane(1);
  float previous = lane.displayedPosition;
  EXPECT_NEAR(display.extrapolatedPosition(1, 0.016), 0.216f, 1e-5f);
  // Twenty steps cover 0.32, so the playhead passes the loop's end three times. From 0.2 it ends
  // near 0.52 - 0.3 = 0.22.
  for (int frame = 0; frame < 20; ++frame)
  {
    display.advanceRecordHead(0.016);
    EXPECT_GE(lane.displayedPosition, 0.2f);
    EXPECT_LE(lane.displayedPosition, 0.3f);
    const float step = lane.displayedPosition - previous;
    // A step is either 0.016 or, where the loop wraps, 0.016 - 0.1 = -0.084. Landing exactly on
    // the loop's start would lose the overshoot and fail here.
    EXPECT_TRUE(std::fabs(step - 0.016f) < 1e-4f || std::fabs(step - 0.016f + 0.1f) < 1e-4f) << step;
    previous = lane.displayedPosition;
  }
  EXPECT_EQ(display.extrapolatedPosition(1, -5.0), display.extrapolatedPosition(1, -5.0));
  // Speed 0 keeps the playhead still even though the lane is playing, so a full second ahead
  // changes nothing.
  display.setLayerRegion(1, 0.25f, 0.2f, 0.3f, 0.0f, true, false, true);
  EXPECT_FLOAT_EQ(display.extrapolatedPosition(1, 1.0), 0.25f) << "standing: the reported position";
}

TEST_F(WaveformFixture, RecordHeadWrapsInLoopModeAndStopsAtTheLimit)
{
  // 47000 + 2400 = 49400 passes the take's length of 48000 and wraps to 1400. The wrap is at the
  // length, not at the record limit of 96000.
  display.setLiveRecordState(0, 48000, 47000, 96000, 48000.0f, true, true);
  display.advanceRecordHead(0.05);  // 2400 frames
  EXPECT_EQ(display.lane(0).live.writePosition, 1400u);

  display.setLiveRecordState(1, 1000, 1000, 3000, 48000.0f, true, false);
  display.advanceRecordHead(0.0104);  // 499.2 frames, rounded to 499
  EXPECT_EQ(display.lane(1).live.writePosition, 1499u);
  EXPECT_EQ(display.lane(1).live.length, 1499u) << "the take grows with the head";
  // One second would be 48000 more frames; both the head and the length stop at the limit of 3000.
  display.advanceRecordHead(1.0);
  EXPECT_EQ(display.lane(1).live.writePosition, 3000u);
  EXPECT_EQ(display.lane(1).live.length, 3000u);
  // A negative frame time must not move the head back.
  display.advanceRecordHead(-1.0);
  EXPECT_EQ(display.lane(1).live.writePosition, 3000u);
}

TEST_F(WaveformFixture, LiveStateIgnoresTinyRateChangesAndRaisesLimits)
{
  // The limit and the rate are both raised to 1. A linear record head is drawn at write / limit,
  // so a limit of 0 would divide by zero.
  display.setLiveRecordState(0, 10, 0, 0, 0.0f, false, false);
  EXPECT_EQ(display.lane(0).live.recordLimit, 1u);
  EXPECT_FLOAT_EQ(display.lane(0).live.sampleRate, 1.0f);
  // The rate differs from the stored 1.0 by 0.4, which is too little to replace it.
  display.setLiveRecordState(0, 10, 0, 1, 1.4f, false, false);
  EXPECT_FLOAT_EQ(display.lane(0).live.sampleRate, 1.0f) << "within 0.5: unchanged";
}

TEST_F(WaveformFixture, GrainMarkersAreWrittenOnlyWhenTheyDiffer)
{
  std::vector<GrainMarker> grains(200);
  for (std::size_t i = 0; i < grains.size(); ++i)
    grains[i].position = static_cast<float>(i) / 200.0f;
  // The return value tells whether the stored markers changed. Of the 200 passed, the first 128
  // are kept.
  EXPECT_TRUE(display.setGrainMarkers(0, grains.data(), 200));
  EXPECT_EQ(display.lane(0).grainCount, 128);
  // The same 128 markers again count as no change, although the count passed differs from the
  // first call.
  EXPECT_FALSE(display.setGrainMarkers(0, grains.data(), 128));
  grains[3].pan = 0.5f;
  EXPECT_TRUE(display.setGrainMarkers(0, grains.data(), 128));
  // A null pointer counts as no markers whatever the count says; it returns true because 128 were
  // stored before.
  EXPECT_TRUE(display.setGrainMarkers(0, nullptr, 7));
  EXPECT_EQ(display.lane(0).grainCount, 0);
}

// ---- peak columns ----

TEST_F(WaveformFixture, PeakColumnsHoldEveryFrameOfTheirPart)
{
  // A million frames over 100 columns is 10,000 frames each. Column c keeps its low at peaks[2c]
  // and its high at peaks[2c + 1], so frame 900,005 shows up in column 90, at index 181.
  std::vector<float> audio(1'000'000, 0.0f);
  audio[1] = 0.9f;
  audio[156] = 0.4f;
  audio[9999] = -0.3f;  // the column's last frame
  audio[10'000] = -0.8f;  // the next column's first
  audio[900'005] = 0.6f;  // past the frames the overview keeps
  display.setLayerWaveform(0, overviewOf(audio), audio.size());
  display.buildPeakColumns(0, 100, 0.0f, 1.0f);
  const auto& cache = display.lane(0).cache;
  ASSERT_EQ(cache.peakColumnCount, 100);
  EXPECT_FLOAT_EQ(cache.peaks[1], 0.9f);
  EXPECT_FLOAT_EQ(cache.peaks[0], -0.3f);
  EXPECT_FLOAT_EQ(cache.peaks[2], -0.8f);
  EXPECT_FLOAT_EQ(cache.peaks[2 * 90 + 1], 0.6f);
  // Column 91 starts at frame 910,000 and must not pick up the peak of column 90.
  EXPECT_FLOAT_EQ(cache.peaks[2 * 91 + 1], 0.0f);
  EXPECT_FALSE(cache.dirty);

  // Lengths next to and on a power of two, and a large odd one, put the column's end at different
  // places relative to any block the overview may read.
  for (const std::size_t columnLength : {std::size_t{127}, std::size_t{128}, std::size_t{4099}})
  {
    std::vector<float> column(columnLength * 4, 0.0f);
    column[5] = 0.7f;  // an odd index inside column 0
    column[columnLength - 1] = -0.2f;
    // The first frame of column 1 is lower than anything in column 0, so reading one frame too far
    // would give -0.5 instead of -0.2.
    column[columnLength] = -0.5f;
    display.setLayerWaveform(1, overviewOf(column), column.size());
    display.buildPeakColumns(1, 4, 0.0f, 1.0f);
    EXPECT_FLOAT_EQ(display.lane(1).cache.peaks[1], 0.7f) << columnLength;
    EXPECT_FLOAT_EQ(display.lane(1).cache.peaks[0], -0.2f) << columnLength;
  }

  // The count is capped at 2048 columns, whatever the caller asks for.
  display.buildPeakColumns(1, 5000, 0.0f, 1.0f);
  EXPECT_EQ(display.lane(1).cache.peakColumnCount, 2048);
  display.buildPeakColumns(1, 10, 0.5f, 0.5f);
  EXPECT_EQ(display.lane(1).cache.peakColumnCount, 0) << "an empty window has no columns";
  // A window narrower than the columns still gives every column a sample.
  display.buildPeakColumns(1, 50, 0.0f, 0.01f);
  EXPECT_EQ(display.lane(1).cache.peakColumnCount, 50);
}

// Two and a half minutes at 48 kHz, drawn 2048 and 300 columns wide: every column is the lowest and highest frame
// of its part (past the frames the overview keeps, rounded out to its 16-frame spans). The display used to read 64
// frames a column from a copy of the audio: every frame it read lies inside the new column, which 2048 columns wide
// differs from the old by less than a quarter of a pixel; at 300 the old reads missed the peaks by up to a pixel.
TEST_F(WaveformFixture, LongSampleColumnsAtAWideAndANarrowSize)
{
  const std::size_t n = 7'200'000;
  std::vector<float> audio(n);
  for (std::size_t i = 0; i < n; ++i)
    audio[i] = 0.8f * std::sin(static_cast<float>(i % 96'000) * 0.0021f) *
               (0.5f + 0.5f * std::sin(static_cast<float>(i) * 0.000004f));
  display.setLayerWaveform(0, overviewOf(audio), n);
  for (const int width : {2048, 300})
  {
    // The height shrinks along with the width below 600, which keeps the lanes in proportion: 204
    // px at 2048 wide and 102 at 300.
    display.setBounds(0, 0, static_cast<float>(width), 204.0f * std::min(width / 600.0f, 1.0f));
    display.setSelection(0, 0.0f, 1.0f, false);
    clockNs += 40'000'000;  // past the rebuild's pause
    PathRecordingCanvas canvas;
    display.draw(canvas);
    const auto& cache = display.lane(0).cache;
    ASSERT_EQ(cache.peakColumnCount, width);
    // Where a sample of 1 reaches half the lane's height, a quarter of a pixel is 0.25 / (height /
    // 2), or 0.005 for a lane 100 high.
    const float quarterPixel = 0.5f / display.lane(0).height;
    // 7,200,000 frames give 3515.625 per column at 2048 wide and 24,000 at 300. The fraction is
    // kept in a double so that rounding does not add up across columns.
    const double step = static_cast<double>(n) / width;
    for (int c = 0; c < width; ++c)
    {
      const auto a = static_cast<std::size_t>(c * step);
      const auto b = std::min(static_cast<std::size_t>((c + 1) * step), n);
      const bool kept = b <= WaveformOverview::kKeptFrames;
      // Rounding out widens both ends to multiples of 16. At 2048 wide, column 2000 covers frames
      // 7,031,250 to 7,034,765 and is checked over 7,031,248 to 7,034,768. The total is a multiple
      // of 16, so the last column cannot run past the end.
      const auto [low, high] = std::minmax_element(audio.begin() + std::ptrdiff_t(kept ? a : a / 16 * 16),
                                                   audio.begin() + std::ptrdiff_t(kept ? b : (b + 15) / 16 * 16));
      const float shownLow = cache.peaks[2 * std::size_t(c)], shownHigh = cache.peaks[2 * std::size_t(c) + 1];
      // Exact equality is right here: a column holds sample values picked from the audio, not
      // results of arithmetic.
      ASSERT_EQ(shownLow, *low) << width << " column " << c;
      ASSERT_EQ(shownHigh, *high) << width << " column " << c;
      float oldLow = audio[b - 1], oldHigh = audio[b - 1];
      // Steps of (b - a) / 64 are 54 frames at 2048 wide and 375 at 300. The last frame, b - 1, is
      // the starting value, so it is read as well.
      for (std::size_t k = a; k < b; k += (b - a) / 64)
      {
        oldLow = std::min(oldLow, audio[k]);
        oldHigh = std::max(oldHigh, audio[k]);
      }
      ASSERT_LE(shownLow, oldLow) << width << " column " << c;
      ASSERT_GE(shownHigh, oldHigh) << width << " column " << c;
      if (width == 2048)
      {
        ASSERT_LT(oldLow - shownLow, quarterPixel) << " column " << c;
        ASSERT_LT(shownHigh - oldHigh, quarterPixel) << " column " << c;
      }
    }
  }
}

// ---- drawing ----

TEST_F(WaveformFixture, LaneBodiesHintsWaveformAndFileName)
{
  display.layer2Linked = true;
  PathRecordingCanvas empty;
  display.draw(empty);
  EXPECT_EQ(empty.texts(), (std::vector<std::string>{"LAYER 1", "Drop audio file or click to browse", "LAYER 2",
                                                     "Linked to Layer 1"}));
  EXPECT_EQ(empty.callsIn("rectangle", 0x608A735E).size(), 1u) << "the separator";

  display.layer2Linked = false;
  display.fileName = "take.wav";
  std::vector<float> silence(3000, 0.0f);
  display.setLayerWaveform(0, overviewOf(silence), silence.size());
  PathRecordingCanvas canvas;
  display.draw(canvas);
  // One column per pixel of the display's width.
  EXPECT_EQ(display.lane(0).cache.peakColumnCount, 600);
  ASSERT_EQ(canvas.paths.size(), 1u);
  EXPECT_EQ(canvas.paths[0].colour, 0xAAD98265u);
  const auto bounds = canvas.paths[0].path.bounds();
  EXPECT_FLOAT_EQ(bounds.y, 50.0f);
  EXPECT_FLOAT_EQ(bounds.height, 1.0f) << "silence still shows a 1 px line";
  EXPECT_EQ(displaytest::pathPoints(canvas.paths[0].path).size(), 1200u) << "a top and a bottom point per column";
  const auto texts = canvas.callsNamed("text");
  // The texts come in the order lane 1 title, file name, lane 2 title, lane 2 hint, so index 1 is
  // the file name that took the place of lane 1's hint.
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[1]->text, "take.wav");
  EXPECT_EQ(texts[1]->justification, visage::Justification::Right);
  // The box is 270 wide and ends 8 px from the right edge; 80 + 14 leaves 6 px to the lane's
  // bottom.
  EXPECT_EQ(texts[1]->args, (std::vector<float>{600 - 270 - 8, 80, 270, 14}));
}

TEST_F(WaveformFixture, PeaksRebuildAtMostEvery33msUnlessTheBufferGrows)
{
  loadLane(0, 4000);
  PathRecordingCanvas canvas;
  // The first draw builds the columns and starts the 33 ms pause that the draws below are timed
  // against.
  display.draw(canvas);
  EXPECT_FALSE(display.lane(0).cache.dirty);

  loadLane(0, 4000, 0.9f);  // same length, new content, 10 ms later
  clockNs += 10'000'000;
  display.draw(canvas);
  EXPECT_TRUE(display.lane(0).cache.dirty) << "kept the old columns";
  // 10 + 23 ms makes exactly 33, at which the rebuild is allowed again.
  clockNs += 23'000'000;
  display.draw(canvas);
  EXPECT_FALSE(display.lane(0).cache.dirty);

  // Going from 4000 to 4100 frames skips the pause, so 1 ms after the last rebuild is enough.
  loadLane(0, 4100);  // the buffer grew: at once
  clockNs += 1'000'000;
  display.draw(canvas);
  EXPECT_FALSE(display.lane(0).cache.dirty);
}

TEST_F(WaveformFixture, OverlayHeadsRecordHeadGrainsAndEdges)
{
  loadLane(0, 48000);
  display.currentLayer = 1;
  const float positions[] = {0.0f, 0.25f, 0.75f};
  // Head 1 is drawn at this playhead of 0.5, not at positions[0], which is 0.
  display.setLayerRegion(0, 0.5f, 0.0f, 1.0f, 0.0f, false, true, false);
  display.setLayerHeads(0, positions, 1, nullptr);
  PathRecordingCanvas one;
  display.overlay().draw(one);
  const auto single = one.callsIn("rectangle", 0xFFB85A3D);
  ASSERT_EQ(single.size(), 1u) << "one head, not the current layer: table colour, no tag";
  // 0.5 × 600 = 300, less half the line's width of 1.5, gives 299.25.
  EXPECT_EQ(single[0]->args, (std::vector<float>{299.25f, 0, 1.5f, 100}));
  EXPECT_TRUE(one.callsNamed("text").empty());
  EXPECT_EQ(one.callsIn("rectangle", 0xCCB65E45).size(), 1u) << "the freeze mark";

  display.setLayerHeads(0, positions, 3, nullptr);
  display.currentLayer = 0;
  PathRecordingCanvas three;
  display.overlay().draw(three);
  // Head 1 is selected when nothing else has been picked, so it gets the accent colour; the other
  // two keep their table colours at alpha 0x50.
  EXPECT_EQ(three.callsIn("rectangle", kColourAccent).size(), 1u) << "selected head of the current layer";
  EXPECT_EQ(three.callsIn("rectangle", 0x50DB7C3C).size(), 1u);
  EXPECT_EQ(three.callsIn("roundedRectangle", 0x50F0C081).size(), 1u) << "dimmed tags";
  EXPECT_EQ(three.texts(), (std::vector<std::string>{"1"})) << "numbers only on the undimmed head";

  // Record head: loop mode at write / length, linear at write / limit.
  display.setLiveRecordState(0, 1000, 250, 4000, 48000.0f, true, true);
  PathRecordingCanvas loop;
  display.overlay().draw(loop);
  // The overlay advanced the head by 0 frames (no frame time), so it stands at 250 / 1000.
  EXPECT_EQ(loop.callsIn("rectangle", 0xE0E05040)[0]->args[0], 149.0f);
  display.setLiveRecordState(0, 1000, 250, 4000, 48000.0f, true, false);
  PathRecordingCanvas linear;
  display.overlay().draw(linear);
  // 250 / 4000 of 600 px is 37.5, again less 1 px.
  EXPECT_EQ(linear.callsIn("rectangle", 0xE0E05040)[0]->args[0], 36.5f);

  GrainMarker grains[3];
  // The first field places the marker across the lane, the third is brightness, the fourth is pan
  // and the fifth is the head index. Here 0.5 × 600 = 300, and pan -1 means y = 0.
  grains[0] = {0.5f, 0.5f, 1.0f, -1.0f, 1};
  grains[1] = {0.25f, 0.0f, 0.1f, 1.0f, 7};
  grains[2] = {1.5f, 0.5f, 1.0f, 0.0f, 0};  // outside the window
  display.setGrainMarkers(0, grains, 3);
  PathRecordingCanvas withGrains;
  display.overlay().draw(withGrains);
  const auto top = withGrains.callsIn("circle", 0xFFEC9A5E);
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(top[0]->args, (std::vector<float>{300, 0, 12})) << "pan -1 on the lane's top edge, full brightness";
  // Alpha 0x19 is 25, the whole part of 0.1 × 255. Head 7 is drawn in the colour of index 2, the
  // last one.
  const auto bottom = withGrains.callsIn("circle", 0x19F7D6A6);
  ASSERT_EQ(bottom.size(), 1u) << "head clamped to 2, brightness floor 0.1";
  EXPECT_EQ(bottom[0]->args, (std::vector<float>{150, 100, 6}));
  // The marker at 1.5 adds no circle of its own.
  EXPECT_EQ(withGrains.callsNamed("circle").size(), 2u);
  // Two edges for lane 0 alone; lane 1 is empty and gets none.
  EXPECT_EQ(withGrains.callsIn("rectangle", 0x60B65E45).size(), 2u) << "window edges of the lane with audio";
}

// A change keeps the overlay redrawing for a short while, and anything that moves by itself keeps
// it going. The clock is pushed past the limit before each check, so just the state set last can
// answer.
TEST_F(WaveformFixture, OverlayStopsAnimating250msAfterTheLastChange)
{
  loadLane(0);
  EXPECT_TRUE(display.wantsAnimation());
  clockNs += 251'000'000;
  EXPECT_FALSE(display.wantsAnimation());
  GrainMarker g{};
  display.setGrainMarkers(0, &g, 1);
  EXPECT_TRUE(display.wantsAnimation());
  clockNs += 251'000'000;
  EXPECT_FALSE(display.wantsAnimation());
  display.setLayerRegion(0, 0.5f, 0, 1, 1.0f, false, false, true);
  clockNs += 1'000'000'000;
  EXPECT_TRUE(display.wantsAnimation()) << "a playing lane keeps moving";
  display.setLayerRegion(0, 0.5f, 0, 1, 1.0f, false, true, true);
  clockNs += 1'000'000'000;
  EXPECT_FALSE(display.wantsAnimation()) << "frozen";
  // Head 1 gets speed 0 from the region below, so head 3's speed is the single reason left to
  // animate.
  const float speeds[] = {0, 0, 0.5f};
  const float positions[] = {0, 0, 0};
  display.setLayerHeads(0, positions, 3, speeds);
  display.setLayerRegion(0, 0.5f, 0, 1, 0.0f, false, false, true);
  clockNs += 1'000'000'000;
  EXPECT_TRUE(display.wantsAnimation()) << "head 3 moves on its own";
  display.setLiveRecordState(1, 0, 0, 10, 48000.0f, true, false);
  // Going back to one head removes head 3's motion, which leaves the recording on lane 1 as the
  // reason.
  display.setLayerHeads(0, positions, 1, speeds);
  clockNs += 1'000'000'000;
  EXPECT_TRUE(display.wantsAnimation()) << "recording";
}

TEST_F(WaveformFixture, DraggedFilesLightEmptyLanesAndEdgeHandlesShow)
{
  // The pointer is over lane 2, yet both lanes light up, because both are empty.
  EXPECT_TRUE(host.dragFilesEnter({300, 150}, {"/music/a.wav"}));
  PathRecordingCanvas canvas;
  display.draw(canvas);
  EXPECT_EQ(canvas.texts()[1], "Release to load");
  EXPECT_EQ(canvas.callsIn("rectangle", 0x26D98265).size(), 1u);
  EXPECT_EQ(canvas.callsIn("rectangle", 0x266FA980).size(), 1u);
  host.dragFilesExit();

  loadLane(0);
  // 5 px is within reach of the window's left edge, so the resize cursor wins over the text beam
  // used inside a lane with audio.
  host.mouseMove({5, 50}, 0);
  EXPECT_EQ(host.cursorStyle(), visage::MouseCursor::LeftRightResize);
  PathRecordingCanvas hover;
  display.overlay().draw(hover);
  std::vector<std::vector<float>> accent;
  for (const auto* c : hover.callsIn("rectangle", kColourAccent))
    accent.push_back(c->args);
  EXPECT_EQ(accent.back(), (std::vector<float>{0, 0, 6, 100})) << "the left edge's handle, after head 1";
  host.mouseMove({300, 50}, 0);
  EXPECT_EQ(host.cursorStyle(), visage::MouseCursor::TextBeam);
  host.mouseMove({300, 150}, 0);
  // Lane 2 is still empty, and a click there would browse.
  EXPECT_EQ(host.cursorStyle(), visage::MouseCursor::PointingHand);
}

// ---- mouse ----

TEST_F(WaveformFixture, EdgeZoneIsTenPixels)
{
  loadLane(0);
  press({10, 50});
  // 1 stands for the left edge and 0 for none. The tenth pixel still belongs to the edge.
  EXPECT_EQ(display.interaction().edgeDrag, 1);
  host.mouseUp({10, 50}, visage::kMouseButtonLeft, 0);
  takeLog();
  press({11, 50});
  EXPECT_EQ(display.interaction().edgeDrag, 0);
  EXPECT_TRUE(display.interaction().dragSelection);
  host.mouseUp({11, 50}, visage::kMouseButtonLeft, 0);
  // The lane is reported at the press, the position at the release, once it is clear that no drag
  // took place.
  EXPECT_EQ(takeLog(), (std::vector<std::string>{"lane 0", fmt("position", 0, {11.0f / 600})}))
    << "a click without a drag moves head 1";
}

TEST_F(WaveformFixture, LeftEdgeDraggedPastTheRightStopsShort)
{
  loadLane(0);
  display.setSelection(0, 0.0f, 0.5f, false);
  // The pointer ends near 0.98, past the right edge at 0.5. The left edge stops 0.01 short of it,
  // at 0.49, so the window cannot become empty or turn around.
  drag({5, 50}, {590, 50});
  EXPECT_FLOAT_EQ(display.lane(0).view.start, 0.49f);
  EXPECT_FLOAT_EQ(display.lane(0).play.start, 0.49f);
  EXPECT_TRUE(display.lane(0).play.loopActive);
  EXPECT_EQ(takeLog(), (std::vector<std::string>{"window 0 0.490 0.500 true", "display 0 0.490 0.500 false"}));
  EXPECT_EQ(display.interaction().edgeDrag, 0);

  // The window fills the lane, so its left edge is at x = 0 although it stands for 0.49 of the
  // sample.
  doubleClick({2, 50});
  EXPECT_FLOAT_EQ(display.lane(0).view.start, 0.0f);
  EXPECT_FLOAT_EQ(display.lane(0).view.end, 0.5f) << "only that edge resets";
  const auto events = takeLog();
  EXPECT_EQ(events.back(), "display 0 0.000 0.500 false");
}

TEST_F(WaveformFixture, SelectionsAndPressesOutsideThem)
{
  loadLane(1);
  drag({120, 150}, {300, 150});
  // 120 / 600 and 300 / 600 give 0.2 and 0.5. The displayed window stays at 0..1: selecting marks
  // a part without zooming to it.
  EXPECT_EQ(takeLog(), (std::vector<std::string>{"lane 1", "window 1 0.200 0.500 true", "display 1 0.000 1.000 true"}));
  EXPECT_TRUE(display.lane(1).view.selectionShown);
  // Inside: a new selection; outside: the selection is dropped.
  click({500, 150});
  EXPECT_EQ(takeLog(), (std::vector<std::string>{"window 1 0.000 1.000 false", "display 1 0.000 1.000 false"}));
  EXPECT_FALSE(display.lane(1).view.selectionShown);
  EXPECT_FALSE(display.lane(1).play.loopActive);

  drag({120, 150}, {124, 150});  // 0.0067 of the sample: a click
  // Head 1 goes to where the press was, 0.2, and not to the release at 0.207.
  EXPECT_EQ(takeLog(), (std::vector<std::string>{"lane 1", fmt("position", 1, {0.2f})}));
}

TEST_F(WaveformFixture, HeadsAreGrabbedMovedAndGathered)
{
  loadLane(0);
  const float positions[] = {0.0f, 0.5f, 0.5f + 10.0f / 600};
  // Heads 2 and 3 stand at 300 and 310 px, equally far from a press at 305, so the tie has to be
  // settled by order.
  display.setLayerHeads(0, positions, 3, nullptr);
  display.setLayerRegion(0, 0.1f, 0, 1, 0, false, false, false);
  // The pointer 5 px from heads 2 and 3: the later one is grabbed and jumps to the pointer.
  drag({305, 50}, {360, 50});
  // Two reports for one drag: 305 / 600 at the press and 360 / 600 after the move.
  EXPECT_EQ(takeLog(), (std::vector<std::string>{"lane 0", "head 0 2.000 0.508", "head 0 2.000 0.600"}));
  EXPECT_EQ(display.lane(0).heads.selected, 2);

  // Alt-drag by +0.3 with heads at 0.1, 0.8 and 0.95 (grabbing head 1).
  const float spread[] = {0.0f, 0.8f, 0.95f};
  display.setLayerHeads(0, spread, 3, nullptr);
  drag({60, 50}, {240, 50}, visage::kModifierAlt);
  // The other heads move by the same 0.3 and wrap: 0.8 becomes 1.1, so 0.1, and 0.95 becomes 1.25,
  // so 0.25.
  EXPECT_EQ(takeLog(),
            (std::vector<std::string>{"lane 0", "position 0 0.400", "head 0 1.000 0.100", "head 0 2.000 0.250"}));

  doubleClick({570, 50});  // head 3: every head to head 1's position
  const auto events = takeLog();
  ASSERT_GE(events.size(), 3u);
  // The target is 0.1, the playhead last pushed, and not the 0.4 that the alt-drag reported: no
  // new region has arrived since. The click before the double click logs too, so the last three
  // events are compared.
  EXPECT_EQ(std::vector<std::string>(events.end() - 3, events.end()),
            (std::vector<std::string>{"position 0 0.100", "head 0 1.000 0.100", "head 0 2.000 0.100"}));
}

TEST_F(WaveformFixture, PressOnAnEmptyLaneBrowsesAndRightPressOpensTheMenu)
{
  click({300, 150});
  EXPECT_EQ(takeLog(), (std::vector<std::string>{"browse 1"}));
  // Lane 1 is empty as well, but the right button opens the menu instead of browsing.
  press({300, 40}, 0, visage::kMouseButtonRight);
  auto shown = visage::PopupMenu::takeShownMenus();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].source, &display);
  EXPECT_EQ(shown[0].position, (Point{300, 40}));
  ASSERT_TRUE(shown[0].choose(kWaveformLoadAudio));
  // An action carries the item's id and a range; with nothing selected, that range is the full
  // 0..1.
  EXPECT_EQ(takeLog(), (std::vector<std::string>{"menu 0 0.000 0.000 1.000"}));
}

// ---- menu ----

TEST_F(WaveformFixture, MenuItemsFollowSelectionWindowAndState)
{
  loadLane(0);
  auto texts = [&](int lane)
  {
    std::vector<std::string> out;
    // Separators have a negative id and are written as "-", so the lists also check where they
    // stand.
    for (const auto& [id, text] : display.menuItems(lane))
      out.push_back(id < 0 ? "-" : std::to_string(id) + " " + text);
    return out;
  };
  // The check mark in UTF-8 with a blank. An item that is off gets two blanks instead, hence the
  // three after "3" in "3   Freeze".
  const std::string check = "\xE2\x9C\x93 ";
  EXPECT_EQ(texts(0), (std::vector<std::string>{"0 Load Audio File...", "8 Paste Audio", "1 Record Audio...",
                                                "2 Save Audio...", "9 Copy Audio", "-", "5 Clear Audio", "-",
                                                "3   Freeze", "4 " + check + "Enable Layer"}));
  // The window of 0.2..0.8 brings Reset Width and the active loop lies inside it, so the loop and
  // the window can be told apart in the actions below.
  display.setSelection(0, 0.2f, 0.8f, true);
  display.setLayerRegion(0, 0.3f, 0.3f, 0.4f, 0, true, true, false);
  EXPECT_EQ(texts(0), (std::vector<std::string>{"0 Load Audio File...", "8 Paste Audio", "1 Record Audio...",
                                                "2 Save Audio...", "9 Copy Audio", "-", "5 Clear Audio", "-",
                                                "10 Copy Selection as Audio", "6 Trim Selection", "-", "7 Reset Width",
                                                "-", "3 " + check + "Freeze", "4 " + check + "Enable Layer"}));

  display.onMenuAction(0, kWaveformCopySelection);
  display.onMenuAction(0, kWaveformTrimSelection);
  // Both actions use the loop's 0.3..0.4 and not the window's 0.2..0.8. Copying is passed on as a
  // menu event, while trimming is done by the display, which reports its new window.
  EXPECT_EQ(takeLog(), (std::vector<std::string>{"menu 0 10.000 0.300 0.400", "window 0 0.300 0.400 true",
                                                 "display 0 0.300 0.400 false"}));
  display.onMenuAction(0, kWaveformCopyAudio);
  display.onMenuAction(0, kWaveformResetWidth);
  EXPECT_EQ(takeLog(), (std::vector<std::string>{"menu 0 9.000 0.300 0.400", "window 0 0.000 1.000 true",
                                                 "display 0 0.000 1.000 false"}));

  display.setSelection(1, 0.0f, 1.0f, true);
  display.setLayerRegion(1, 0.5f, 0.5f, 0.505f, 0, true, false, false);
  display.onMenuAction(1, kWaveformTrimSelection);
  EXPECT_TRUE(takeLog().empty()) << "a selection 0.005 wide is not trimmed";
  // An action for a lane that does not exist does nothing.
  display.onMenuAction(7, kWaveformResetWidth);
  EXPECT_TRUE(takeLog().empty());
}

// ---- files ----

TEST_F(WaveformFixture, OnlyDecodableExtensionsAreTaken)
{
  // The last extension of the file name decides, in upper or lower case: "my.flac.mp3" passes and
  // "x.wav.txt" does not. A dot in a folder name does not count, nor does a name that is just
  // ".wav".
  const std::pair<const char*, bool> cases[] = {
    {"/a/loop.wav", true},   {"/a/LOOP.WAV", true},    {"/a/x.Flac", true}, {"/a/x.mP3", true},
    {"/a/x.aif", false},     {"/a/x.aiff", false},     {"/a/x.ogg", false}, {"/a/x.m4a", false},
    {"/a/x.wav.txt", false}, {"/a/x.wavx", false},     {"/a/wav", false},   {"/a.wav/readme", false},
    {"/a/.wav", false},      {"/a/my.flac.mp3", true},
  };
  for (const auto& [path, accepted] : cases)
  {
    EXPECT_EQ(WaveformDisplay::isLoadableAudioPath(path), accepted) << path;
    // The drag must agree with the path check, so that a file is not shown as welcome and then
    // refused.
    EXPECT_EQ(host.dragFilesEnter({300, 50}, {path}), accepted) << path;
    host.dragFilesExit();
  }
  EXPECT_FALSE(host.dragFilesEnter({300, 50}, {"/a/1.wav", "/a/2.wav"})) << "several files are refused";
  host.dragFilesExit();
  EXPECT_FALSE(host.dropFiles({300, 50}, {"/a/x.ogg"}));
  EXPECT_TRUE(takeLog().empty());
}

TEST_F(WaveformFixture, DropLandsOnTheLaneUnderThePointer)
{
  // Layer 1 is made current so that a drop on lane 2 proves the pointer decides, not the
  // selection.
  display.currentLayer = display.selectedLayer = 0;
  ASSERT_TRUE(host.dragFilesEnter({300, 40}, {"/a/take.wav"}));
  EXPECT_TRUE(display.interaction().filesDraggedOver);
  EXPECT_EQ(display.interaction().dropLane, 0);
  host.dragFilesMove({300, 160});
  EXPECT_EQ(display.interaction().dropLane, 1);
  ASSERT_TRUE(host.dropFiles({300, 160}, {"/a/take.wav"}));
  EXPECT_EQ(takeLog(), (std::vector<std::string>{"dropped 1 /a/take.wav"}));
  EXPECT_FALSE(display.interaction().filesDraggedOver);
  // -1 means no lane is marked as the target.
  EXPECT_EQ(display.interaction().dropLane, -1);

  display.dropFiles({});
  EXPECT_TRUE(takeLog().empty()) << "an empty list only clears the highlight";
}

// ---- pixels ----

TEST_F(WaveformFixture, RenderedLanesWaveformAndHead)
{
  std::vector<float> full(6000, 0.0f);
  for (std::size_t i = 0; i < full.size(); ++i)
    full[i] = i % 2 ? 0.8f : -0.8f;
  display.setLayerWaveform(0, overviewOf(full), full.size());
  display.setLayerRegion(0, 0.25f, 0, 1, 0, false, false, false);
  const visage::Image image = visage::renderFrameToImage(display, 1.0f);
  EXPECT_EQ(image.straightPixel(300, 170), 0xFF2A2622u) << "the empty lane's body";
  const uint32_t wave = image.straightPixel(300, 30);
  // 0xAA is two thirds, so red is about 217 × 0.667 + 42 × 0.333 = 159.
  EXPECT_NEAR(visage::colour::red(wave), 159.0, 3.0) << "the lane colour at alpha 0xAA over the body";
  EXPECT_NEAR(visage::colour::green(wave), 98.0, 3.0);
  EXPECT_LE(displaytest::channelDistance(image.straightPixel(300, 5), 0xFF2A2622), 3) << "above the peaks";
  // The head's 1.5 px line runs from 149.25 to 150.75 and covers three quarters of pixel 150,
  // which is why the tolerance is wide.
  EXPECT_LE(displaytest::channelDistance(image.straightPixel(150, 70), kColourAccent), 40) << "head 1 at 0.25";
}
}  // namespace
