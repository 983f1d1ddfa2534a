// The modulation panel against a recorded plug-in: refresh, change handlers, visibility, layout, row selection,
// drawing and rendering.
#include "ui/panels/ModulationPanel.h"

#include "PanelTestSupport.h"

#include "params/EParams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <utility>
#include <vector>

using namespace TessaloomUI;

namespace
{
float plainCurve(float v, int32_t, int32_t) { return v; }

// The plug-in's lane parameters with their defaults.
struct FakePlugin
{
  FakePlugin()
  {
    for (int lane = 0; lane < kModLaneCount; ++lane)
    {
      // A lane's parameters lie in two separate blocks, one with a stride of 14 and one with a
      // stride of 18, so each block needs its own base.
      const int b = kLane0Source + 14 * lane, x = kLane0Sync + 18 * lane;
      // Offset 0 is the source, 1 the destination (-1 for none), 2 the amount, 12 the voice target
      // and 13 the enabled flag.
      const double main[14] = {0, -1, 0, 0, 1, 0, 1, 0, 0.01, 0.3, 0.6, 0.25, 0, 1};
      // Offset 0 is sync, 1 the division, 3 to 5 Euclid hits, steps and rotation, 6 the Euclid
      // shape, 7 to 14 the step values and 15 the step length.
      const double more[18] = {0, 7, 1, 3, 8, 0, 0.5, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0};
      for (int i = 0; i < 14; ++i)
        values[b + i] = main[i];
      for (int i = 0; i < 18; ++i)
        values[x + i] = more[i];
    }
  }
  double& at(int lane, int offset) { return values[kLane0Source + 14 * lane + offset]; }
  double& extra(int lane, int offset) { return values[kLane0Sync + 18 * lane + offset]; }
  // The lambda keeps a pointer to this object, so it must not outlive it. Because it uses map::at,
  // a request for an id that was not set up throws instead of quietly returning 0.
  std::function<double(int)> getter()
  {
    return [this](int p) { return values.at(p); };
  }
  std::map<int, double> values;
  std::vector<std::pair<int, double>> writes;
};

// plugin is declared before panel and so outlives it, which matters because the panel's callback
// writes into it. The harness is declared later still and is destroyed before the panel it was
// given.
class ModulationPanelTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // Storing the value as well as logging it makes a later refresh see the edit, as it would with
    // a real parameter store.
    panel.setParameter = [this](int p, double v)
    {
      plugin.writes.emplace_back(p, v);
      plugin.values[p] = v;
    };
    panel.buildControls();
    harness = std::make_unique<paneltest::Harness>(panel, 0, 0, 1200, 480);
  }
  // The log is cleared last, so writes holds just what happens after the refresh.
  void refresh()
  {
    panel.refreshFromParams(plugin.getter());
    plugin.writes.clear();
  }
  // Each call replaces the previous recording, so pointers obtained from an earlier frame must not
  // be used after it.
  visage::RecordingCanvas& draw()
  {
    canvas.clear();
    panel.draw(canvas);
    return canvas;
  }
  static visage::Bounds b(visage::Frame* f) { return f->bounds(); }

  FakePlugin plugin;
  ModulationPanel panel{&plainCurve};
  std::unique_ptr<paneltest::Harness> harness;
  visage::RecordingCanvas canvas;
};
}  // namespace

TEST_F(ModulationPanelTest, SourcesThisPageDoesNotOfferShowAsOff)
{
  for (double source : {3.0, 4.0, 5.0})
  {
    plugin.at(0, 0) = source;
    plugin.at(0, 1) = 9;
    refresh();
    const auto& row = panel.row(0);
    EXPECT_EQ(row.source->selectedIndex, 0);
    EXPECT_EQ(panel.laneSource(0), ModulationPanel::kSourceOff);
    EXPECT_FALSE(row.destination->isVisible());
    EXPECT_FALSE(row.curve->isVisible());
    EXPECT_FALSE(row.amount->isVisible());
    EXPECT_EQ(b(row.destination), visage::Bounds{});
    EXPECT_NE(paneltest::textCall(draw(), "0 of 5 slots active"), nullptr);
    EXPECT_TRUE(plugin.writes.empty());
  }
  // The picker offers sources 0, 1, 2, 6 and 7 in that order, so stored numbers and positions part
  // ways after 2: 6 sits at position 3. Anything else maps to 0.
  const std::pair<double, int> positions[] = {{0, 0}, {1, 1}, {2, 2}, {6, 3}, {7, 4}, {12, 0}};
  for (const auto& [source, position] : positions)
    EXPECT_EQ(ModulationPanel::sourcePickerPosition(source), position) << source;
}

TEST_F(ModulationPanelTest, ChoosingVoice2UnderPitchSnapsTheStepsToSemitones)
{
  plugin.at(1, 0) = 7;  // StepSeq
  plugin.extra(1, 7) = 0.3;
  plugin.extra(1, 8) = -0.04;
  plugin.extra(1, 9) = 1.0;
  refresh();
  // Lane 1 is the one lane with a source, so the refresh selects it. The step knobs used below
  // belong to the selected lane's editor.
  ASSERT_EQ(panel.selectedLane(), 1);
  paneltest::HeadlessMenus menus;
  const visage::Bounds picker = b(panel.row(1).destination);
  harness->click(picker.x + 10, picker.y + 10);
  // Id 8 packs destination 2 and voice target 2, and the one choice sets both parameters.
  paneltest::HeadlessMenus::choose(8);
  const int x = kLane1Sync;
  EXPECT_EQ(plugin.values[kLane1Dest], 2);
  EXPECT_EQ(plugin.values[kLane1VoiceTarget], 2);
  // Stored steps are rounded to twelfths: 0.3 * 12 = 3.6 becomes 4, and -0.04 * 12 = -0.48 becomes
  // 0, while 1.0 is already 12 twelfths.
  EXPECT_DOUBLE_EQ(plugin.values[x + 7], 4.0 / 12.0);
  EXPECT_DOUBLE_EQ(plugin.values[x + 8], 0.0);
  EXPECT_DOUBLE_EQ(plugin.values[x + 9], 1.0);
  EXPECT_EQ(panel.row(1).destination->selectedLabel(), "Pitch");
  EXPECT_EQ(panel.row(1).destination->badgeText, "V2");
  EXPECT_EQ(panel.row(1).destination->badgeColour, 0xFF6FA980u);
  EXPECT_EQ(panel.laneColour(1), 0xFF527F65u);
  EXPECT_FLOAT_EQ(panel.row(1).stepKnobs[0]->value(), 1.0f / 3.0f);

  // A step knob now moves in twelfths.
  plugin.writes.clear();
  panel.row(1).stepKnobs[2]->setValue(0.3f, true);
  ASSERT_EQ(plugin.writes.size(), 1u);
  EXPECT_DOUBLE_EQ(plugin.writes[0].second, 4.0 / 12.0);
  // The knob must show the rounded value too, or it would disagree with the parameter it has just
  // written.
  EXPECT_FLOAT_EQ(panel.row(1).stepKnobs[2]->value(), 1.0f / 3.0f);

  // "None" clears destination and tag.
  harness->click(picker.x + 10, picker.y + 10);
  paneltest::HeadlessMenus::choose(-1);
  EXPECT_EQ(plugin.values[kLane1Dest], -1);
  EXPECT_EQ(panel.row(1).destination->badgeText, "");
  EXPECT_EQ(panel.laneDestination(1), -1);
}

TEST_F(ModulationPanelTest, RefreshShowsDestinationLabelAndStoredVoiceTag)
{
  plugin.at(2, 0) = 1;
  plugin.at(2, 1) = 22;
  plugin.at(2, 12) = 0;
  plugin.at(3, 0) = 1;
  plugin.at(3, 1) = -1;
  plugin.at(3, 12) = 1;
  plugin.at(4, 0) = 2;
  plugin.at(4, 1) = 12;  // a resonator destination, no longer offered, still named
  plugin.at(4, 12) = 2;
  refresh();
  EXPECT_EQ(panel.row(2).destination->selectedLabel(), "Delay Mix");
  EXPECT_EQ(panel.row(3).destination->selectedLabel(), "None");
  // A stored voice tag is shown even without a destination. Refresh reports what is stored;
  // clearing the tag belongs to choosing "None" in the menu.
  EXPECT_EQ(panel.row(3).destination->badgeText, "V1");
  EXPECT_EQ(panel.row(4).destination->selectedLabel(), "Brightness");
  // The id is still built from the stored pair, 12 * 3 + 2 = 38, although the menu has no such
  // entry.
  EXPECT_EQ(panel.row(4).destination->selectedId(), 38);
}

TEST_F(ModulationPanelTest, RateKnobRunsBackwardsOverTheDivisionsInSyncMode)
{
  plugin.at(0, 0) = 1;
  refresh();
  Knob& rate = *panel.row(0).rate;
  rate.setValue(2.5f, true);
  ASSERT_EQ(plugin.writes.size(), 1u);
  EXPECT_EQ(plugin.writes[0].first, kLane0FreeRate) << "free mode edits Free Rate, never LFO Rate";
  EXPECT_EQ(rate.valueText, "2.50 Hz");

  const visage::Bounds sync = b(panel.row(0).sync);
  harness->click(sync.x + 10, sync.y + 10);
  EXPECT_EQ(plugin.values[kLane0Sync], 1);
  // In sync mode the knob shows 15 minus the division index, so the default division 7 reads 8.
  // Likewise 15 writes division 0 and 0 writes division 15.
  EXPECT_EQ(rate.value(), 8.0f);
  EXPECT_EQ(rate.valueText, "1/4");
  plugin.writes.clear();
  rate.setValue(15.0f, true);
  rate.setValue(0.0f, true);
  EXPECT_EQ(plugin.writes, (std::vector<std::pair<int, double>>{{kLane0SyncDiv, 0}, {kLane0SyncDiv, 15}}));
  EXPECT_EQ(rate.valueText, "4/1");
}

TEST_F(ModulationPanelTest, DisabledLanesAndStepsBeyondTheLengthAreDimmed)
{
  plugin.at(0, 0) = 7;
  plugin.at(0, 13) = 0;
  plugin.extra(0, 15) = 5;
  refresh();
  const auto& row = panel.row(0);
  EXPECT_FLOAT_EQ(row.destination->alphaTransparency(), 0.4f);
  EXPECT_FLOAT_EQ(row.rate->alphaTransparency(), 0.4f);
  EXPECT_FLOAT_EQ(row.source->alphaTransparency(), 1.0f);
  // The length is 5, so index 4 is the last active step and index 5 the first beyond it.
  EXPECT_FLOAT_EQ(row.stepKnobs[4]->alphaTransparency(), 0.4f);
  // The two dimming factors multiply: 0.35 for a step beyond the length times 0.4 for a disabled
  // lane gives 0.14. Once the lane is enabled, 0.35 remains.
  EXPECT_FLOAT_EQ(row.stepKnobs[5]->alphaTransparency(), 0.14f);
  const visage::Bounds check = b(row.enable);
  harness->click(check.x + 5, check.y + 5);
  EXPECT_EQ(plugin.values[kLane0Enabled], 1);
  EXPECT_FLOAT_EQ(row.destination->alphaTransparency(), 1.0f);
  EXPECT_FLOAT_EQ(row.stepKnobs[7]->alphaTransparency(), 0.35f);
}

TEST_F(ModulationPanelTest, EuclidShapeValuesAndReadBack)
{
  // The values 0.17, 0.5 and 0.83 already belong to the upper shape, so each boundary lies at or
  // below them.
  const std::pair<double, int> readBack[] = {{0.0, 0}, {0.1, 0},  {0.17, 1}, {0.33, 1},
                                             {0.5, 2}, {0.66, 2}, {0.83, 3}, {0.9, 3}};
  for (const auto& [value, index] : readBack)
    EXPECT_EQ(ModulationPanel::euclidShapeIndex(value), index) << value;
  // Converting an index to its stored value and back must return the same index, or a chosen shape
  // would change on the next refresh.
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(ModulationPanel::euclidShapeIndex(ModulationPanel::euclidShapeValue(i)), i);
  plugin.at(0, 0) = 6;
  plugin.extra(0, 6) = 0.5;
  refresh();
  EXPECT_EQ(panel.row(0).euclidShape->selectedIndex, 2);
}

TEST_F(ModulationPanelTest, SelectionFollowsRefreshSourcesAndRowClicks)
{
  plugin.at(2, 0) = 1;
  plugin.at(4, 0) = 2;
  refresh();
  // With several active lanes the first one wins, here 2 over 4.
  EXPECT_EQ(panel.selectedLane(), 2);

  // Every lane Off: the selection stays.
  plugin.at(2, 0) = 0;
  plugin.at(4, 0) = 0;
  refresh();
  EXPECT_EQ(panel.selectedLane(), 2);

  paneltest::HeadlessMenus menus;
  const visage::Bounds source = b(panel.row(3).source);
  harness->click(source.x + 5, source.y + 5);
  paneltest::HeadlessMenus::choose(0);
  // Using a row's source menu selects that row even when the choice is Off, and the write still
  // goes out.
  EXPECT_EQ(panel.selectedLane(), 3);
  EXPECT_EQ(plugin.writes.back(), (std::pair<int, double>{kLane3Source, 0}));

  // Rows are 64 high with a gap of 6, so they start at 82, 152, 222, 292 and 362. Row 0 ends at
  // 146, which puts the click at 148 in the gap.
  harness->click(5, 82 + 10);  // the row's empty left margin
  EXPECT_EQ(panel.selectedLane(), 0);
  harness->click(300, 148);  // between rows 0 and 1
  EXPECT_EQ(panel.selectedLane(), 0);
  // The list is 807 wide, so x = 810 lies just past its edge and must leave the selection alone.
  harness->click(810, 160);  // right of the list
  EXPECT_EQ(panel.selectedLane(), 0);
  // One pixel above the bottom edge of row 1, which ends at 152 + 64 = 216.
  harness->click(100, 152 + 63);
  EXPECT_EQ(panel.selectedLane(), 1);
}

TEST_F(ModulationPanelTest, LayoutFollowsTheWorkedExample)
{
  const ModulationPanelLayout l = panel.computeLayout();
  // List, a gap of 12 and editor fill the width exactly: 807 + 12 = 819, and 819 + 381 = 1200.
  EXPECT_EQ(l.listWidth, 807);
  EXPECT_EQ(l.editorX, 819);
  EXPECT_EQ(l.editorWidth, 381);
  EXPECT_EQ(l.rowHeight, 64);
  EXPECT_EQ(l.rowY(4), 362);
  EXPECT_NEAR(l.sourceWidth, 115.38, 0.01);
  EXPECT_NEAR(l.destinationX, 279.38, 0.01);
  EXPECT_NEAR(l.curveX, 443.22, 0.01);
  EXPECT_NEAR(l.amountX, 568.19, 0.01);
  EXPECT_NEAR(l.amountWidth, 154.81, 0.01);
  EXPECT_EQ(l.pillX, 731);
  EXPECT_NEAR(l.previewHeight, 124.8, 0.01);
  // The preview begins at y = 62, so its height of 124.8 and a gap of 16 put the controls at
  // 202.8.
  EXPECT_NEAR(l.controlsTop, 202.8, 0.01);
  // Row heights fit (height - 152) / 5 held between 36 and 64: 400 gives 49.6, 480 would give 65.6
  // and is capped, 300 would give 29.6 and is raised.
  for (const auto& [height, rowHeight] : {std::pair{480.0f, 64.0f}, std::pair{300.0f, 36.0f}, std::pair{400.0f, 49.6f}})
  {
    panel.setBounds(0, 0, 1200, height);
    EXPECT_NEAR(panel.computeLayout().rowHeight, rowHeight, 1e-4) << height;
  }
}

TEST_F(ModulationPanelTest, HeadingsFitTheirColumnsInANarrowEditor)
{
  // The panel's width and text scale in the editor at its minimum size, and at a size between that and the default.
  for (const auto& [width, scale] : {std::pair{632.0f, 0.54f}, std::pair{711.0f, 0.6f}, std::pair{1200.0f, 1.0f}})
  {
    SCOPED_TRACE(width);
    panel.setBounds(0, 0, width, 480);
    panel.setTextScale(scale);
    // The canvas measures the text, so it needs the same scale as the panel; otherwise the widths
    // compared below would not be those the panel lays out for.
    canvas.setTextScale(scale);
    draw();
    for (const char* heading : {"SOURCE", "DESTINATION", "CURVE", "AMOUNT"})
    {
      const auto* text = paneltest::textCall(canvas, heading);
      ASSERT_NE(text, nullptr) << heading;
      // args[2] is the width of the box the heading was given. Half a pixel of slack allows for
      // rounding in text measurement.
      EXPECT_LE(text->laidOut.width, text->args[2] + 0.5f) << heading << " is wider than its column";
    }
    const ModulationPanelLayout l = panel.computeLayout();
    EXPECT_NEAR(l.amountX + l.amountWidth + 8, l.pillX, 1e-3) << "the amount column ends before the pill";
  }
}

TEST_F(ModulationPanelTest, SelectedLfoLanePlacesItsEditor)
{
  plugin.at(0, 0) = 1;
  refresh();
  const auto& row = panel.row(0);
  // The editor's content is inset by 18 on both sides: 819 + 18 = 837 and 381 - 36 = 345.
  // Fractions are dropped from the final bounds, so 124.8 becomes 124 and the controls' top of
  // 202.8 becomes 202.
  EXPECT_EQ(b(row.lfoDisplay), (visage::Bounds{837, 62, 345, 124}));
  EXPECT_EQ(b(row.shape), (visage::Bounds{837, 202, 150, 28}));
  EXPECT_EQ(b(row.sync), (visage::Bounds{837, 242, 64, 22}));
  EXPECT_EQ(b(row.retrig), (visage::Bounds{1102, 242, 80, 22}));
  EXPECT_EQ(b(row.rate), (visage::Bounds{837, 308, 172, 95}));
  EXPECT_EQ(b(row.depth), (visage::Bounds{1009, 308, 172, 95}));
  // Controls 28 high are centred in a 64 high row: 82 + (64 - 28) / 2 = 100, and 152 + 18 = 170
  // for the next row.
  EXPECT_EQ(b(row.destination), (visage::Bounds{279, 100, 153, 28}));
  EXPECT_EQ(b(panel.row(1).source), (visage::Bounds{146, 170, 115, 28}));
  // Controls a lane doesn't use get empty bounds, so they can't catch clicks meant for the row.
  EXPECT_EQ(b(panel.row(1).destination), visage::Bounds{});
  EXPECT_EQ(b(row.attack), visage::Bounds{});

  // A small panel still gives the knobs at least 60 px of room.
  panel.setBounds(0, 0, 1200, 300);
  EXPECT_GE(b(row.rate).height, 60.0f);
}

TEST_F(ModulationPanelTest, DrawsRowsCounterPillsAndTitles)
{
  plugin.at(0, 0) = 1;
  plugin.at(0, 2) = 0.5;
  plugin.at(1, 0) = 4;  // Velocity: not counted
  plugin.at(2, 0) = 2;
  plugin.at(2, 2) = -1;
  plugin.at(2, 1) = 3;
  plugin.at(2, 12) = 2;
  plugin.at(3, 0) = 7;
  refresh();
  draw();
  // Lanes 0, 2 and 3 count. Lane 1 holds a source the page treats as Off, so it adds nothing and
  // shows the "Add modulation" prompt, as does lane 4.
  EXPECT_NE(paneltest::textCall(canvas, "3 of 5 slots active"), nullptr);
  for (const char* pill : {"+50%", "-100%", "+0%"})
    EXPECT_NE(paneltest::textCall(canvas, pill), nullptr) << pill;
  // The two escapes are the UTF-8 bytes of a middle dot. The space after them must stay: a hex
  // escape swallows any hex digits that follow, such as the E of ENVELOPE further down.
  EXPECT_NE(paneltest::textCall(canvas, "SLOT 01 \xC2\xB7 LFO"), nullptr);
  // Lane 0, target "Both": dark border, editor accent bar in the accent colour.
  EXPECT_EQ(paneltest::callsIn(canvas, "roundedRectangleBorder", 0xFF30281F).size(), 1u);
  ASSERT_EQ(paneltest::callsIn(canvas, "rectangle", 0xFFB65E45).size(), 2u);
  // Index 1 relies on draw order, as the editor's bar is the second accent rectangle to be
  // recorded.
  EXPECT_EQ(paneltest::callsIn(canvas, "rectangle", 0xFFB65E45)[1]->args[0], 819.0f + 18);
  const std::vector<std::string> t = paneltest::texts(canvas);
  EXPECT_EQ(std::count(t.begin(), t.end(), "+  Add modulation"), 2);

  harness->click(100, 222 + 10);
  draw();
  EXPECT_EQ(paneltest::callsIn(canvas, "roundedRectangleBorder", 0xFF527F65).size(), 1u) << "Voice 2 lane: green";
  EXPECT_NE(paneltest::textCall(canvas, "SLOT 03 \xC2\xB7 ENVELOPE"), nullptr);

  harness->click(100, 362 + 10);
  draw();
  EXPECT_NE(paneltest::textCall(canvas, "SLOT 05"), nullptr);
  EXPECT_NE(paneltest::textCall(canvas, "Choose a source for this slot"), nullptr);
  EXPECT_NE(paneltest::textCall(canvas, "Select a route to edit its source"), nullptr);
}

TEST_F(ModulationPanelTest, EuclidPreviewDrawsTheClampedPattern)
{
  struct Case
  {
    double hits, steps, rotate;
    const char* label;
    std::size_t hitCells, emptyCells;
  };
  // Hits above the step count are limited to it, so 10 of 8 reads E(8,8) and fills every cell. The
  // rotation appears in the label only when it isn't 0.
  const Case cases[] = {{10, 8, 0, "E(8,8)", 8, 0}, {0, 8, 0, "E(0,8)", 0, 8}, {3, 8, 2, "E(3,8) rot 2", 3, 5}};
  for (const Case& c : cases)
  {
    plugin.at(0, 0) = 6;
    plugin.extra(0, 3) = c.hits;
    plugin.extra(0, 4) = c.steps;
    plugin.extra(0, 5) = c.rotate;
    refresh();
    draw();
    EXPECT_NE(paneltest::textCall(canvas, c.label), nullptr) << c.label;
    EXPECT_EQ(paneltest::callsIn(canvas, "roundedRectangle", 0xFF9DB3BC).size(), c.hitCells) << c.label;
    EXPECT_EQ(paneltest::callsIn(canvas, "roundedRectangle", 0x40F1EADB).size(), c.emptyCells) << c.label;
  }
  // E(3,8) has hits at 0, 3 and 6; rotated by 2 they fall on cells 2, 5 and 0.
  const auto hits = paneltest::callsIn(canvas, "roundedRectangle", 0xFF9DB3BC);
  const float x0 = 837 + 12, cw = (345.0f - 24) / 8;
  // Cells are (345 - 24) / 8 = 40.125 wide and each block is inset by 2. Hits are recorded from
  // left to right, giving cells 0, 2 and 5.
  EXPECT_FLOAT_EQ(hits[0]->args[0], x0 + 2);
  EXPECT_FLOAT_EQ(hits[1]->args[0], x0 + 2 * cw + 2);
  EXPECT_FLOAT_EQ(hits[2]->args[0], x0 + 5 * cw + 2);
}

TEST_F(ModulationPanelTest, StepPreviewShowsLengthPositionAndUnits)
{
  plugin.at(0, 0) = 7;
  plugin.at(0, 1) = 2;
  plugin.extra(0, 7) = 0.25;
  plugin.extra(0, 15) = 3;
  refresh();
  panel.stepSeqPosition[0] = 7;  // wraps to step 1 of 3
  draw();
  EXPECT_EQ(paneltest::callsIn(canvas, "roundedRectangle", 0xFF9DB57F).size(), 3u);
  EXPECT_EQ(paneltest::callsIn(canvas, "roundedRectangle", 0x40F1EADB).size(), 5u);
  const auto current = paneltest::callsIn(canvas, "roundedRectangle", 0x26F1EADB);
  ASSERT_EQ(current.size(), 1u);
  const float x0 = 837 + 12, cw = (345.0f - 24) / 8;
  EXPECT_FLOAT_EQ(current[0]->args[0], x0 + cw);
  // A step of value 0 is still drawn as a bar 1.5 high, which keeps it visible and distinct from a
  // step beyond the length.
  EXPECT_FLOAT_EQ(paneltest::callsIn(canvas, "roundedRectangle", 0xFF9DB57F)[1]->args[3], 1.5f) << "zero step";
  EXPECT_NE(paneltest::textCall(canvas, "+3st"), nullptr);
  panel.stepSeqPosition[0] = -4;  // any position wraps into the length: step 3 of 3
  draw();
  ASSERT_EQ(paneltest::callsIn(canvas, "roundedRectangle", 0x26F1EADB).size(), 1u);
  // In C++ -4 % 3 is -1, so a plain remainder would not do; the position has to wrap up to cell 2.
  EXPECT_FLOAT_EQ(paneltest::callsIn(canvas, "roundedRectangle", 0x26F1EADB)[0]->args[0], x0 + 2 * cw);

  plugin.at(0, 1) = 9;
  refresh();
  // The same 0.25 now reads in octaves, 0.25 * 4 = 1.00, because the label's unit comes from the
  // lane's destination.
  EXPECT_NE(paneltest::textCall(draw(), "+1.00oct"), nullptr);
}

TEST_F(ModulationPanelTest, RendersAtTheModPageSize)
{
  plugin.at(0, 0) = 1;
  plugin.at(0, 1) = 9;
  plugin.at(0, 2) = 0.5;
  plugin.at(1, 0) = 6;
  refresh();
  const visage::Image image = paneltest::renderedPng(panel, "modulation-panel");
  // Asserted before sampling because the probes are panel coordinates used directly as pixels,
  // which works only if the image is exactly as large as the panel.
  ASSERT_EQ(image.width(), 1200);
  ASSERT_EQ(image.height(), 480);
  EXPECT_LE(paneltest::channelDistance(image.straightPixel(19, 30), 0xFFB65E45), 8);  // title accent bar
  EXPECT_LE(paneltest::channelDistance(image.straightPixel(400, 470), 0xFFE5D9BF), 6);  // list card, bottom
  // The card's top and bottom are expected in different shades, so both ends are probed. The small
  // tolerance allows for blending and rounding in the renderer.
  EXPECT_LE(paneltest::channelDistance(image.straightPixel(400, 3), 0xFFEDE3CF), 6);  // list card, top
  EXPECT_LE(paneltest::channelDistance(image.straightPixel(80, 82 + 32), 0xFF39332B), 6);  // source icon of lane 1
}
