// Preset strip (zones, hover, name) and its controller over a fake preset list: stepping, failed loads, revert,
// the menu and its choices.
#include "platform/visage/PopupMenu.h"
#include "tests/ui/controls/ControlDriver.h"
#include "tests/ui/panels/PopupTestSupport.h"
#include "ui/panels/PresetMenu.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace
{
using namespace TessaloomUI;
using Zone = PresetStrip::Zone;

// Tests the preset strip on its own and then together with its controller. The strip maps an x
// position to a zone, and that zone drives the callbacks and hover flags. In the controller tests
// the strip's callbacks are already wired by the controller, so calling strip.onNext() steps
// through FakePresetList, and the strip's name and modified mark are then refreshed from the list.
// The list holds the truth about the current entry; the strip just shows it.
TEST(PresetStrip, ZonesByX)
{
  PresetStrip strip;
  strip.setBounds(0, 0, 300, 26);  // R = 276, S = 252, N = 176
  // Zones include their left edge and exclude their right one: 33.9 is still Previous, 34 is Next.
  // For width 300, R = 300 - 24, S = R - 24, and the name runs from 68 to S - 8 = 244, which makes
  // N = 176. The gaps between zones give None.
  const std::pair<float, Zone> cases[] = {
    {0, Zone::Previous},  {33.9f, Zone::Previous}, {34, Zone::Next},       {59.9f, Zone::Next}, {60, Zone::None},
    {67.9f, Zone::None},  {68, Zone::Name},        {243.9f, Zone::Name},   {244, Zone::None},   {252, Zone::Save},
    {271.9f, Zone::Save}, {276, Zone::Revert},     {295.9f, Zone::Revert}, {296, Zone::None},
  };
  for (auto [x, zone] : cases)
    EXPECT_EQ(strip.zoneAt(x), zone) << x;
}

TEST(PresetStrip, NarrowStripKeepsMinimumGeometry)
{
  // Widths under 212 are laid out as if they were 212: revert at 212 - 24 = 188, save at 164, and
  // a name box of 164 - 8 - 68 = 92.
  for (float w : {0.0f, 100.0f, 211.0f, 212.0f})
  {
    EXPECT_EQ(PresetStrip::revertX(w), 188) << w;
    EXPECT_EQ(PresetStrip::saveX(w), 164) << w;
    EXPECT_EQ(PresetStrip::nameWidth(w), 92) << w;
  }
  EXPECT_EQ(PresetStrip::revertX(300), 276);
}

TEST(PresetStrip, PressesCallTheirZoneAndHoverRedrawsOnlyOnChange)
{
  PresetStrip strip;
  TessaloomTest::ControlDriver driver(strip, 0, 0, 300, 26);
  std::vector<std::string> calls;
  strip.onPrevious = [&] { calls.push_back("previous"); };
  strip.onNext = [&] { calls.push_back("next"); };
  strip.onOpenMenu = [&] { calls.push_back("menu"); };
  strip.onSave = [&] { calls.push_back("save"); };
  // One click for each zone, plus 64, which lies in the gap between Next (ending at 60) and the
  // name (starting at 68).
  for (float x : {10.0f, 34.0f, 64.0f, 100.0f, 255.0f, 280.0f})
    driver.click(x, 13);
  const std::vector<std::string> expected = {"previous", "next", "menu", "save"};
  EXPECT_EQ(calls, expected) << "no revert callback set, and 64 hits nothing";

  driver.move(100, 13);
  EXPECT_TRUE(strip.nameHover);
  // Clears the redraw caused by entering the name zone; otherwise the move to 120 would seem to
  // have asked for it.
  driver.takeRedraw();
  driver.move(120, 5);
  EXPECT_FALSE(driver.takeRedraw()) << "moving inside one zone";
  driver.move(280, 13);
  EXPECT_TRUE(strip.revertHover);
  EXPECT_FALSE(strip.nameHover);
  EXPECT_TRUE(driver.takeRedraw());
  driver.move(500, 13);  // outside the strip
  EXPECT_FALSE(strip.revertHover || strip.nameHover || strip.prevHover || strip.nextHover || strip.saveHover);
}

TEST(PresetStrip, NameShowsModifiedMark)
{
  PresetStrip strip;
  strip.setBounds(0, 0, 300, 26);
  EXPECT_TRUE(popuptest::drawOwn(strip)->hasText("Init"));
  strip.setPresetName("Glass");
  strip.setModified(true);
  auto rec = popuptest::drawOwn(strip);
  const auto* name = rec->textCall("Glass *");
  ASSERT_NE(name, nullptr);
  // The text starts 8 inside the name box at 68 and is 32 narrower than the box.
  EXPECT_FLOAT_EQ(name->args[0], 76);
  EXPECT_FLOAT_EQ(name->args[2], 176 - 32);
}

// A preset list in memory. Indices in broken make loadEntry fail, and a current of -1 means that
// no entry is loaded, which shows as "Init". The ids in menuGroups are indices into names, so the
// two must be changed together.
class FakePresetList : public PresetListSource
{
public:
  std::vector<std::string> names = {"A", "B", "C", "D"};
  std::set<int> broken;
  int current = -1;
  bool modified = false;
  std::vector<int> loads;

  int32_t count() const override { return static_cast<int32_t>(names.size()); }
  int32_t currentIndex() const override { return current; }
  std::string currentName() const override { return current >= 0 ? names[current] : "Init"; }
  bool isModified() const override { return modified; }
  std::vector<PresetMenuGroup> menuGroups() const override
  {
    return {{"Factory", {{"A", 0}, {"B", 1}}}, {"User", {{"C", 2}, {"D", 3}}}};
  }
  // Applies at once, like a load without an editor; the selection moves only on success.
  bool loadEntry(int32_t index) override
  {
    // Logged before the failure check, so loads also holds the attempts that failed.
    loads.push_back(index);
    if (broken.count(index) != 0)
      return false;
    current = index;
    modified = false;
    return true;
  }
};

// The controller is built from strip and list, so both must stay declared before it.
class PresetControllerFixture : public testing::Test
{
protected:
  PresetControllerFixture() { strip.setBounds(0, 0, 300, 26); }
  FakePresetList list;
  PresetStrip strip;
  PresetStripController controller{strip, list};
};

TEST(PresetMenuIndex, WrapRules)
{
  struct Case
  {
    int current, count, previous, next;
  };
  // Stepping wraps at both ends, so 0 of 4 goes back to 3. With no current entry (-1) next starts
  // at 0, and previous gives -1 - 1 + 4 = 2. One entry gives 0 either way, and an empty list gives
  // -1, meaning nothing to load.
  const Case cases[] = {{0, 4, 3, 1}, {3, 4, 2, 0}, {-1, 4, 2, 0}, {-1, 1, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, -1}};
  for (const Case& c : cases)
  {
    EXPECT_EQ(previousPresetIndex(c.current, c.count), c.previous) << c.current << "/" << c.count;
    EXPECT_EQ(nextPresetIndex(c.current, c.count), c.next) << c.current << "/" << c.count;
  }
}

TEST_F(PresetControllerFixture, StepsWrapAndNameFollowsLoads)
{
  list.current = 3;
  strip.onNext();
  EXPECT_EQ(list.current, 0);
  EXPECT_EQ(strip.presetName, "A");
  strip.onPrevious();
  EXPECT_EQ(list.current, 3);
  EXPECT_EQ(strip.presetName, "D");
}

TEST_F(PresetControllerFixture, FailedStepKeepsIndexAndName)
{
  list.current = 1;
  list.modified = true;
  // The list was changed directly, which the strip does not notice; without this call it would
  // still show its old name and mark.
  controller.refreshLabel();
  list.broken = {2};
  strip.onNext();
  EXPECT_EQ(list.loads.back(), 2);
  EXPECT_EQ(list.current, 1);
  EXPECT_EQ(strip.presetName, "B");
  EXPECT_TRUE(strip.modified);
  // The next attempt starts again from the loaded entry, not from the one that failed.
  strip.onNext();
  EXPECT_EQ(list.loads.back(), 2);
  // Entry 1 is still current, so this loads 0. If the failed steps had moved the position to 2, it
  // would load 1 instead.
  strip.onPrevious();
  EXPECT_EQ(list.current, 0);
  EXPECT_EQ(strip.presetName, "A");
}

TEST_F(PresetControllerFixture, RevertReloadsOnlyACurrentEntry)
{
  strip.onRevert();
  EXPECT_TRUE(list.loads.empty());
  list.current = 2;
  list.modified = true;
  // Loads the current index again; the successful load clears the modified flag, and the label is
  // refreshed afterwards.
  strip.onRevert();
  EXPECT_EQ(list.loads, std::vector<int>{2});
  EXPECT_FALSE(strip.modified);
  EXPECT_EQ(strip.presetName, "C");
}

TEST_F(PresetControllerFixture, MenuItemsAndChoices)
{
  // Two groups, a separator and four actions make the 7 items. Group titles carry the id -1, while
  // the presets inside carry their list index.
  const std::vector<DropdownItem> items = buildPresetMenuItems(list.menuGroups());
  ASSERT_EQ(items.size(), 7u);
  EXPECT_EQ(items[0].label, "Factory");
  EXPECT_EQ(items[0].id, -1);
  EXPECT_EQ(items[1].children[1].label, "D");
  EXPECT_EQ(items[1].children[1].id, 3);
  EXPECT_EQ(items[2].label, "--");
  EXPECT_EQ(items[3].id, PresetMenuIds::kDefault);
  EXPECT_EQ(items[6].label, "Open...");
  EXPECT_EQ(items[6].id, PresetMenuIds::kOpen);

  std::vector<std::string> actions;
  controller.onResetToInit = [&]
  {
    actions.push_back("init");
    list.current = -1;
    list.modified = false;
  };
  controller.onSaveCurrent = [&] { actions.push_back("save"); };
  controller.onSaveAs = [&] { actions.push_back("saveAs"); };
  controller.onOpenFile = [&] { actions.push_back("open"); };
  controller.choose(-1);
  controller.choose(99);
  EXPECT_TRUE(actions.empty());
  EXPECT_TRUE(list.loads.empty()) << "group titles, the separator and unknown ids do nothing";
  controller.choose(2);
  EXPECT_EQ(strip.presetName, "C");
  list.broken = {3};
  controller.choose(3);
  EXPECT_EQ(strip.presetName, "C") << "a failed menu load keeps the name";
  // kDefault comes last because its callback sets current to -1, and the check for "Init" below
  // shows that the label is refreshed after the callback has run.
  for (int id : {PresetMenuIds::kSave, PresetMenuIds::kSaveAs, PresetMenuIds::kOpen, PresetMenuIds::kDefault})
    controller.choose(id);
  const std::vector<std::string> expected = {"save", "saveAs", "open", "init"};
  EXPECT_EQ(actions, expected);
  EXPECT_EQ(strip.presetName, "Init");
  strip.onSave();
  EXPECT_EQ(actions.back(), "save");
}

TEST_F(PresetControllerFixture, MenuOpensBelowTheNameBoxAndAnswersIntoTheController)
{
  visage::PopupMenu::setHeadless(true);
  strip.onOpenMenu();
  auto menus = visage::PopupMenu::takeShownMenus();
  // Headless mode is global, so it is switched off before the first ASSERT, which would leave the
  // test early on failure.
  visage::PopupMenu::setHeadless(false);
  ASSERT_EQ(menus.size(), 1u);
  EXPECT_EQ(menus[0].source, &strip);
  ASSERT_TRUE(menus[0].position.has_value());
  // 68 is the left edge of the name box and 26 the height of the strip.
  EXPECT_EQ(*menus[0].position, (visage::Point{68, 26}));
  ASSERT_EQ(menus[0].items.size(), 7u);
  EXPECT_EQ(menus[0].items[0].kind, visage::PopupMenu::Item::Kind::SubMenu);
  EXPECT_EQ(menus[0].items[2].kind, visage::PopupMenu::Item::Kind::Separator);
  // Id 1 sits inside the Factory submenu, so choosing has to reach nested items.
  EXPECT_TRUE(menus[0].choose(1));
  EXPECT_EQ(strip.presetName, "B");
}
}  // namespace
