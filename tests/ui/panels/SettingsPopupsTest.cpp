// Pitch mode, morph settings, live length and live feedback popups: their model rules, what they report and
// what they draw.
#include "platform/visage/PopupMenu.h"
#include "tests/ui/controls/ControlDriver.h"
#include "tests/ui/panels/PopupTestSupport.h"
#include "ui/panels/LivePopups.h"
#include "ui/panels/MorphSettingsPopup.h"
#include "ui/panels/PitchModePopup.h"

#include <gtest/gtest.h>

#include <array>
#include <tuple>
#include <vector>

namespace
{
using namespace TessaloomUI;

// Covers four settings popups that share one pattern: load fills the controls without reporting,
// and a later user edit calls onChange or onTargetChange with the layer and the new values. The
// tests load a state, click at positions worked out from the layout, and compare the collected
// reports with the visible controls. Choices made through drop-down menus need headless mode,
// which the HeadlessMenus fixture holds for the length of a test.
struct PitchCase
{
  int mode, key, noteMode;
  bool strict, grain;
  const char* text;
  bool dimmed;
};

TEST(PitchModePopup, ExplanationAndDimmingFollowTheCombination)
{
  // The rows pin an order of precedence. Sustain (note mode 2) wins even over tonal grains; then
  // strict key, a key and the grain engine together give the tonal text; then modes 3 and 4 or key
  // 0 give the dimmed text, even with note mode 0. What remains explains the note mode itself.
  const PitchCase cases[] = {
    // Free / Chromatic, no strict key, Hold: nothing to hold.
    {3, 0, 1, false, true, "Hold needs a Key and a scaled Mode", true},
    {4, 5, 1, false, true, "Hold needs a Key and a scaled Mode", true},
    // Sustain never dims.
    {4, 0, 2, false, true, "Sustain: loops inside the starting note", false},
    {3, 13, 2, true, true, "Sustain: loops inside the starting note", false},
    // Tonal with note mode Off, even in Free.
    {3, 2, 0, true, true, "Tonal grains follow the selected scale", false},
    // "Auto" counts as a key.
    {3, 13, 0, true, true, "Tonal grains follow the selected scale", false},
    {0, 13, 1, false, true, "Hold: holds the note, not the ratio", false},
    {2, 1, 0, false, true, "Off: keeps the ratio it spawned with", false},
    // Strict key without the grain engine is not tonal.
    {3, 2, 0, true, false, "Hold needs a Key and a scaled Mode", true},
    // A scaled mode without a key.
    {1, 0, 1, false, true, "Hold needs a Key and a scaled Mode", true},
  };
  // One popup serves all the rows, so each load must fully replace the state of the row before.
  PitchModePopup popup;
  popup.setBounds(0, 0, 224, 182);
  int reports = 0;
  popup.onChange = [&](int, int, int, int, int) { ++reports; };
  for (const PitchCase& c : cases)
  {
    popup.load(0, c.mode, 0, c.key, c.noteMode, c.strict, c.grain);
    EXPECT_EQ(popup.explanation(), c.text) << c.mode << "/" << c.key << "/" << c.noteMode;
    EXPECT_EQ(popup.noteModeControl().dimmed, c.dimmed) << c.mode << "/" << c.key << "/" << c.noteMode;
    auto rec = popuptest::drawOwn(popup);
    EXPECT_TRUE(rec->hasText(c.text));
    // Dimming also has to reach the drawing: the "Note" label changes colour along with the
    // control.
    EXPECT_EQ(rec->textCall("Note")->brush.colour(), c.dimmed ? 0xFF6B5E48u : 0xFF30281Fu);
  }
  EXPECT_EQ(reports, 0) << "loading never reports";
}

// Setting the mode in the constructor and clearing it in the destructor restores it even when an
// ASSERT ends the test early.
class HeadlessMenus : public testing::Test
{
protected:
  HeadlessMenus() { visage::PopupMenu::setHeadless(true); }
  ~HeadlessMenus() override { visage::PopupMenu::setHeadless(false); }
  // Fails unless exactly one menu was shown, which catches a click that missed its control as well
  // as menus left unanswered.
  static bool chooseInNextMenu(int id)
  {
    auto menus = visage::PopupMenu::takeShownMenus();
    return menus.size() == 1 && menus[0].choose(id);
  }
};

using PitchModeChoices = HeadlessMenus;

TEST_F(PitchModeChoices, EveryChoiceSendsAllFiveValues)
{
  PitchModePopup popup;
  TessaloomTest::ControlDriver driver(popup, 0, 0, 224, 182);
  // Layer 1, mode 4, scale 3, key 0, note mode 1; the callback is set afterwards, and its five
  // values come in this same order.
  popup.load(1, 4, 3, 0, 1, false, true);
  std::vector<std::array<int, 5>> reports;
  popup.onChange = [&](int l, int m, int s, int k, int n) { reports.push_back({l, m, s, k, n}); };

  // The y values fall inside the boxes of the layout: 30 in the mode box (26 to 50) and 94 in the
  // key box (90 to 114).
  driver.click(60, 30);  // mode
  ASSERT_TRUE(chooseInNextMenu(2));
  EXPECT_TRUE(popup.noteModeControl().dimmed) << "scaled mode without a key";
  driver.click(60, 94);  // key
  ASSERT_TRUE(chooseInNextMenu(13));
  EXPECT_FALSE(popup.noteModeControl().dimmed);
  driver.click(60, 62);  // scale, the same item again
  ASSERT_TRUE(chooseInNextMenu(3));
  driver.click(60, 126);  // note mode
  ASSERT_TRUE(chooseInNextMenu(2));
  // Each report repeats the values that were not edited. The third equals the second because
  // choosing the same scale again is still reported.
  const std::vector<std::array<int, 5>> expected = {
    {1, 2, 3, 0, 1}, {1, 2, 3, 13, 1}, {1, 2, 3, 13, 1}, {1, 2, 3, 13, 2}};
  EXPECT_EQ(reports, expected);
}

TEST(PitchModePopup, LayoutLeavesRoomForTheTags)
{
  PitchModePopup popup;
  popup.setBounds(0, 0, 224, 182);
  EXPECT_EQ(popup.modeControl().bounds(), (visage::Bounds{52, 26, 150, 24}));
  EXPECT_EQ(popup.keyControl().bounds(), (visage::Bounds{52, 90, 76, 24}));
  auto rec = popuptest::drawOwn(popup);
  auto pills = rec->callsIn("roundedRectangle", 0x26B65E45);
  ASSERT_EQ(pills.size(), 2u);
  // The key box ends at 52 + 76 = 128, so the first tag at 132 starts 4 to the right of it.
  EXPECT_FLOAT_EQ(pills[0]->args[0], 212 - 80);
  EXPECT_FLOAT_EQ(pills[1]->args[1], 127);
}

TEST(MorphSettingsPopup, LoadingIsSilentAndClicksReportEachChange)
{
  MorphSettingsPopup popup;
  TessaloomTest::ControlDriver driver(popup, 0, 0, 220, 260);
  EXPECT_TRUE(popup.targets[0].on);
  EXPECT_FALSE(popup.targets[8].on);
  EXPECT_EQ(popup.targets[2].label, "Pitch Prob");
  std::vector<std::tuple<int, int, bool>> reports;
  popup.onTargetChange = [&](int l, int t, bool on) { reports.emplace_back(l, t, on); };

  // The popup starts with its own defaults, target 0 on among them. Loading flags with just index
  // 3 set must switch target 0 off, not merely add target 3.
  std::array<bool, 9> flags{};
  flags[3] = true;
  popup.load(1, flags);
  EXPECT_TRUE(reports.empty());
  EXPECT_TRUE(popup.targetToggle(3).on);
  EXPECT_FALSE(popup.targetToggle(0).on);
  EXPECT_EQ(popup.targetToggle(5).onColour, 0xFF527F65u);
  // Layers count from 0 in the code and from 1 in the title.
  EXPECT_EQ(popup.title(), "LAYER 2 \xC2\xB7 MORPH TARGETS");

  // Rows are 26 high and start at y 26, so 26 + 26 * 8 + 10 = 244 lies 10 into the row of target
  // 8. The first click turns it on and the second off again.
  driver.click(50, 26 + 26 * 8 + 10);  // Density
  driver.click(50, 26 + 26 * 8 + 10);
  const std::vector<std::tuple<int, int, bool>> expected = {{1, 8, true}, {1, 8, false}};
  EXPECT_EQ(reports, expected);
  EXPECT_FALSE(popup.targets[8].on);

  popup.load(0, flags);
  EXPECT_TRUE(popuptest::drawOwn(popup)->hasText("LAYER 1 \xC2\xB7 MORPH TARGETS"));
}

// Collects the reports of one LiveLengthPopup. The driver is built on the popup, so popup must
// stay declared before it.
class LiveLengthFixture : public testing::Test
{
protected:
  LiveLengthFixture()
  {
    popup.onChange = [this](int l, int m, int d, float s) { reports.push_back({l, m, d, s}); };
  }
  struct Report
  {
    int layer, mode, division;
    float seconds;
  };
  LiveLengthPopup popup;
  TessaloomTest::ControlDriver driver{popup, 0, 0, 240, 156};
  std::vector<Report> reports;
};

TEST_F(LiveLengthFixture, AutoModeLoadsAsQuantizedAndFirstEditLeavesIt)
{
  popup.load(1, LiveLengthPopup::kAuto, 4, 3.0f);
  EXPECT_TRUE(reports.empty());
  EXPECT_TRUE(popup.quantizedToggle().on);
  EXPECT_FALSE(popup.absoluteToggle().on);
  for (int k = 0; k < 6; ++k)
  {
    EXPECT_EQ(popup.divisionToggle(k).on, k == 4);
    EXPECT_TRUE(popup.divisionToggle(k).isVisible());
  }
  EXPECT_FALSE(popup.secondsSlider().isVisible());

  // "Quantized" is already on: the click flips it off, the sync turns it on again, and the edit is reported.
  driver.click(40, 30);
  ASSERT_EQ(reports.size(), 1u);
  // The edit settles Auto into mode 1 although the visible toggle ends up as it was.
  EXPECT_EQ(reports[0].mode, 1);
  EXPECT_EQ(reports[0].layer, 1);
  EXPECT_TRUE(popup.quantizedToggle().on);
}

TEST_F(LiveLengthFixture, AbsoluteShowsSecondsAndKeepsTheDivision)
{
  popup.load(0, LiveLengthPopup::kQuantized, 1, 6.0f);
  driver.click(180, 30);  // Absolute
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].mode, 2);
  EXPECT_EQ(reports[0].division, 1);
  EXPECT_FALSE(popup.divisionToggle(0).isVisible());
  EXPECT_TRUE(popup.secondsSlider().isVisible());
  // The division toggles are hidden and off in absolute mode, yet the division is kept and still
  // sent with each report.
  EXPECT_FALSE(popup.divisionToggle(1).on);

  driver.click(120, 62 + 20);  // the seconds slider
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[1].mode, 2);
  EXPECT_EQ(reports[1].division, 1);
  // The value comes from the click position, so a range is checked; staying under 30 shows that
  // the click did not hit the upper end of the slider.
  EXPECT_GT(reports[1].seconds, 0.5f);
  EXPECT_LT(reports[1].seconds, 30.0f);
  EXPECT_FLOAT_EQ(popup.seconds, reports[1].seconds);
}

TEST_F(LiveLengthFixture, DivisionClickChoosesQuantizedAndTheDivision)
{
  popup.load(0, LiveLengthPopup::kAbsolute, 2, 40.0f);
  EXPECT_FLOAT_EQ(popup.secondsSlider().value, 30.0f) << "loaded seconds clamp to the slider";
  popup.mode = LiveLengthPopup::kQuantized;
  // Writing mode directly does not update the controls. Without this call the division toggles
  // would stay hidden from the absolute load and the click below would miss.
  popup.syncModeButtons();
  // Three columns with two gaps of 6 share 220, so a cell is 69.33 wide. The third column starts
  // at 2 * 75.33 + 10, cut to 160, and the click lands at (165, 95): column 2 of the second row,
  // which is 3 + 2 = division 5.
  const float cell = (220.0f - 12) / 3;
  driver.click(static_cast<float>(static_cast<int>(2 * (cell + 6) + 10)) + 5, 32 + 58 + 5);  // "8 bars"
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].mode, 1);
  EXPECT_EQ(reports[0].division, 5);
  EXPECT_TRUE(popup.divisionToggle(5).on);
  EXPECT_FALSE(popup.divisionToggle(2).on);
}

TEST(LiveFeedbackPopup, SliderPercentMapsToAmount)
{
  LiveFeedbackPopup popup;
  TessaloomTest::ControlDriver driver(popup, 0, 0, 240, 92);
  std::vector<std::pair<int, float>> reports;
  popup.onChange = [&](int l, float a) { reports.emplace_back(l, a); };
  popup.load(1, 0.37f);
  EXPECT_FLOAT_EQ(popup.feedbackSlider().value, 37.0f);
  EXPECT_TRUE(reports.empty());
  const Slider& s = popup.feedbackSlider();
  // Clicks 5 beyond either end of the track clamp to 100 and 0 percent, so the amounts are exactly
  // 1 and 0 and can be compared without tolerance.
  driver.click(10 + s.horizontalTrackStart() + s.horizontalTrackLength() + 5, 32 + 20);
  driver.click(10 + s.horizontalTrackStart() - 5, 32 + 20);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0], (std::pair{1, 1.0f}));
  EXPECT_EQ(reports[1], (std::pair{1, 0.0f}));
  auto rec = popuptest::drawOwn(popup);
  EXPECT_TRUE(rec->hasText("FEEDBACK"));
}

TEST(LivePopups, RenderedEdgedCard)
{
  LiveLengthPopup popup;
  visage::Frame root;
  root.addChild(&popup);
  popup.setBounds(0, 0, 240, 156);
  const visage::Image image = visage::renderFrameToImage(popup, 2.0f);
  // Reads image pixel (240, 300), still card face though just 6 above the bottom edge of the
  // popup.
  EXPECT_LE(popuptest::channelDistance(popuptest::pixelAt(image, 120, 150, 2), 0xFFE5D9BF), 3);
  root.removeChild(&popup);
}
}  // namespace
