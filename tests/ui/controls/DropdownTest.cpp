// The drop-down's menus of a plain list and of an item tree, its reports, its caption, and its menu closing
// safely when the drop-down or the whole editor goes away while the menu is open.
#include "ui/controls/Dropdown.h"
#include "platform/visage/ApplicationEditor.h"
#include "platform/visage/FrameHost.h"
#include "platform/visage/PopupMenu.h"
#include "platform/visage/PopupMenuFrame.h"
#include "platform/visage/RecordingCanvas.h"
#include "tests/ui/controls/ControlDriver.h"
#include "ui/controls/ControlLook.h"

#include <gtest/gtest.h>

namespace
{
using TessaloomTest::ControlDriver;
using TessaloomUI::Dropdown;
using TessaloomUI::DropdownItem;
using Item = visage::PopupMenu::Item;

// Headless mode is a static setting of PopupMenu: menus are recorded instead of put on screen. The
// destructor turns it off again, because the on-screen tests in this file need real menu frames.
// Reading shown() also empties the record, so each call returns just the menus opened since the
// last one.
class HeadlessMenus : public testing::Test
{
protected:
  HeadlessMenus() { visage::PopupMenu::setHeadless(true); }
  ~HeadlessMenus() override { visage::PopupMenu::setHeadless(false); }
  static std::vector<visage::PopupMenu::Shown> shown() { return visage::PopupMenu::takeShownMenus(); }
};

// A menu flattened to "text#id" options, "-" separators and "text[...]" sub-menus.
std::string describe(const std::vector<Item>& items)
{
  // A sub-menu is written without an id, so an id on a parent entry leaves no trace in the text.
  // Children are described by the same function, to any depth.
  std::string out;
  for (const Item& item : items)
  {
    if (!out.empty())
      out += ' ';
    if (item.kind == Item::Kind::Separator)
      out += '-';
    else if (item.kind == Item::Kind::SubMenu)
      out += item.text + "[" + describe(item.children) + "]";
    else
      out += item.text + "#" + std::to_string(item.id);
  }
  return out;
}

// Draws the closed drop-down and returns its texts in drawing order: the caption if there is one,
// then the badge if there is one, then the caret.
std::vector<std::string> captions(Dropdown& dropdown)
{
  visage::RecordingCanvas canvas;
  dropdown.draw(canvas);
  std::vector<std::string> texts;
  for (const auto* t : canvas.callsNamed("text"))
    texts.push_back(t->text);
  return texts;
}

using DropdownList = HeadlessMenus;

// An option's id is its index in the list given to setItems, with separators counted, so "Saw" is
// 2 although it is the second option. Any text that begins with two dashes becomes a separator, as
// "--Group" shows, while a single dash remains an ordinary option.
TEST_F(DropdownList, SeparatorsKeepTheirPositionsAsIds)
{
  const struct
  {
    std::vector<std::string> items;
    std::string menu;
  } cases[] = {
    {{"Sine", "--", "Saw"}, "Sine#0 - Saw#2"},
    {{"-", "--Group", "x", "---"}, "-#0 - x#2"},  // a closing separator does not show
    {{"a"}, "a#0"},
  };
  for (const auto& c : cases)
  {
    Dropdown dropdown;
    dropdown.setItems(c.items);
    ControlDriver driver(dropdown, 0, 0, 100, 20);
    driver.click(50, 10);
    const auto menus = shown();
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(describe(menus[0].items), c.menu);
    EXPECT_EQ(menus[0].source, &dropdown);
  }
}

TEST_F(DropdownList, ChoiceReportsEveryTimeAndDismissalNever)
{
  Dropdown dropdown;
  dropdown.setItems({"Sine", "--", "Saw"});
  std::vector<int> reports;
  dropdown.setOnChange([&](int i) { reports.push_back(i); });
  ControlDriver driver(dropdown, 0, 0, 100, 20);
  // The second round picks the option that is already selected; it must still report and redraw.
  for (int round = 0; round < 2; ++round)
  {
    driver.click(50, 10);
    auto menus = shown();
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_TRUE(menus[0].choose(2));
    EXPECT_TRUE(driver.takeRedraw());
  }
  EXPECT_EQ(reports, (std::vector<int>{2, 2}));
  EXPECT_EQ(dropdown.selectedIndex, 2);
  EXPECT_EQ(captions(dropdown), (std::vector<std::string>{"Saw", "\xE2\x96\xBE"}));

  driver.click(50, 10);
  auto menus = shown();
  ASSERT_EQ(menus.size(), 1u);
  // The record may hold no cancel callback, and calling an empty std::function would throw.
  if (menus[0].onCancel)
    menus[0].onCancel();
  EXPECT_EQ(reports.size(), 2u);
}

TEST_F(DropdownList, EmptyListOpensNothingAndAnOutsideIndexShowsNoCaption)
{
  // A plain list without items opens no menu, unlike an empty item tree, which does.
  Dropdown dropdown;
  ControlDriver driver(dropdown, 0, 0, 100, 20);
  driver.click(50, 10);
  EXPECT_TRUE(shown().empty());

  dropdown.setItems({"A", "B"});
  // Below the list, one past its end and far outside: each leaves only the caret, and drawing must
  // not index the list with it.
  for (int index : {-1, 2, 99})
  {
    dropdown.selectedIndex = index;
    EXPECT_EQ(captions(dropdown), (std::vector<std::string>{"\xE2\x96\xBE"})) << index;
    driver.click(50, 10);
    EXPECT_EQ(shown().size(), 1u) << "a click still opens the menu";
  }
}

TEST_F(DropdownList, DimmedFadesButStillOpens)
{
  Dropdown dropdown;
  dropdown.setItems({"A"});
  dropdown.dimmed = true;
  ControlDriver driver(dropdown, 0, 0, 100, 20);
  driver.click(50, 10);
  EXPECT_EQ(shown().size(), 1u);
  visage::RecordingCanvas canvas;
  dropdown.draw(canvas);
  const auto texts = canvas.callsNamed("text");
  ASSERT_EQ(texts.size(), 2u);
  // Dimming lowers the alpha and leaves the colour: 0x66 is 102, or 40 % of 255, for the caption,
  // and the caret is fainter still at 0x40.
  EXPECT_EQ(texts[0]->brush.colour(), 0x666B5E48u);
  EXPECT_EQ(texts[1]->brush.colour(), 0x406B5E48u);
}

TEST(DropdownCaption, EveryItemFitsAtTheWidthTheListAsksForInANarrowEditor)
{
  // The text scale of the editor at its minimum size.
  constexpr float kSmallScale = 0.54f;
  const std::vector<std::string> items = {"LP", "--", "Cytomic SVF", "Ladder"};
  for (const bool raised : {false, true})
  {
    SCOPED_TRACE(raised ? "raised" : "flat");
    Dropdown dropdown;
    dropdown.raisedLook = raised;
    dropdown.setItems(items);
    // The width is asked for at the same text scale that the canvas uses below. Text may not fall
    // under the readable size, so at a small scale it does not shrink in step with the editor, and
    // the width has to allow for that.
    dropdown.setBounds(0, 0, dropdown.widthForItems(kSmallScale), 20);
    for (int index = 0; index < static_cast<int>(items.size()); ++index)
    {
      // Index 1 is the separator, which cannot be chosen and so needs no room as a caption.
      if (index == 1)
        continue;
      dropdown.selectedIndex = index;
      visage::RecordingCanvas canvas;
      canvas.setTextScale(kSmallScale);
      dropdown.draw(canvas);
      const auto texts = canvas.callsNamed("text");
      ASSERT_EQ(texts.size(), 2u);
      EXPECT_EQ(texts[0]->text, items[static_cast<std::size_t>(index)]);
      // The third argument of the text call is the width of its box; half a pixel is allowed for
      // rounding.
      EXPECT_LE(texts[0]->laidOut.width, texts[0]->args[2] + 0.5f) << texts[0]->text << " is wider than its box";
      EXPECT_GE(texts[0]->fontSize, TessaloomUI::kReadableTextSize);
    }
  }
}

// The tree holds the awkward cases: id 3 twice, a parent with an id of its own (50), an option
// named "--" with id 12, and a fourth level below "Fine", one deeper than the menu shows.
std::vector<DropdownItem> destinationTree()
{
  return {
    {"None", -1, {}},
    {"Grain",
     -1,
     {{"Size", 3, {}}, {"Pitch", -1, {{"Coarse", 7, {}}, {"Fine", 8, {{"Fourth level", 99, {}}}}}}, {"--", 12, {}}}},
    {"Density", 4, {}},
    {"Again", -1, {{"Size twin", 3, {}}}},
    {"Parent only", 50, {{"Child", 51, {}}}},
  };
}

using DropdownTree = HeadlessMenus;

// A "--" entry without an id is a separator line at any level; one with an id (a preset of that name) stays an
// option.
TEST_F(DropdownTree, MenuShowsThreeLevelsAndItsSeparators)
{
  Dropdown dropdown;
  dropdown.itemTree = destinationTree();
  // The separator goes in behind "Grain", which keeps index 1. The reference to the children of
  // "Pitch" is taken only afterwards, since inserting into the outer vector can move its elements
  // and leave an earlier reference dangling.
  dropdown.itemTree.insert(dropdown.itemTree.begin() + 2, {TessaloomUI::kSeparatorLabel, -1, {}});
  auto& pitch = dropdown.itemTree[1].children[1].children;
  pitch.insert(pitch.begin() + 1, {"--", -1, {}});
  dropdown.useItemTree = true;
  ControlDriver driver(dropdown, 0, 0, 100, 20);
  driver.click(50, 10);
  const auto menus = shown();
  ASSERT_EQ(menus.size(), 1u);
  // "Fine" has children in the tree, but they would be a fourth level, so it appears as a plain
  // option with id 8. "Parent only" becomes a sub-menu and its id 50 cannot be picked.
  EXPECT_EQ(describe(menus[0].items), "None#-1 Grain[Size#3 Pitch[Coarse#7 - Fine#8] --#12] - Density#4 "
                                      "Again[Size twin#3] Parent only[Child#51]");

  // An empty tree still opens a menu.
  Dropdown empty;
  empty.useItemTree = true;
  empty.showItemTree();
  EXPECT_EQ(shown().size(), 1u);
}

// The label search looks at leaves only, at any depth: 99 is found although the menu never offers
// it, while 50 belongs to a parent and gives an empty label. For the doubled id 3 the first leaf
// in tree order wins, "Size" and not "Size twin". The id is kept even when no label matches.
TEST_F(DropdownTree, SelectedIdLabelSearch)
{
  Dropdown dropdown;
  dropdown.itemTree = destinationTree();
  dropdown.useItemTree = true;
  const struct
  {
    int id;
    const char* label;
  } cases[] = {{-1, "None"}, {3, "Size"}, {7, "Coarse"}, {50, ""}, {51, "Child"}, {99, "Fourth level"}, {1234, ""}};
  for (const auto& c : cases)
  {
    dropdown.setSelectedId(c.id);
    EXPECT_EQ(dropdown.selectedId(), c.id);
    EXPECT_EQ(dropdown.selectedLabel(), c.label) << c.id;
  }
}

// Picking 8 changes the selected id and reports it, yet the caption remains "Coarse" from the pick
// before. setSelectedId differs here: an id without a matching leaf empties the label. The order
// of the choices matters, because the second relies on the caption left by the first.
TEST_F(DropdownTree, ChoosingReportsTheIdAndKeepsTheCaptionWhenNoLeafMatches)
{
  Dropdown dropdown;
  dropdown.itemTree = destinationTree();
  dropdown.useItemTree = true;
  std::vector<int> reports;
  dropdown.onItemSelected = [&](int id) { reports.push_back(id); };
  ControlDriver driver(dropdown, 0, 0, 100, 20);
  const struct
  {
    int id;
    const char* caption;
  } choices[] = {{7, "Coarse"}, {8, "Coarse"} /* Fine owns the fourth level: never a label match */, {4, "Density"}};
  for (const auto& c : choices)
  {
    driver.click(50, 10);
    auto menus = shown();
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_TRUE(menus[0].choose(c.id));
    EXPECT_EQ(dropdown.selectedId(), c.id);
    EXPECT_EQ(dropdown.selectedLabel(), c.caption) << c.id;
  }
  EXPECT_EQ(reports, (std::vector<int>{7, 8, 4}));
  driver.click(50, 10);
  EXPECT_FALSE(shown()[0].choose(99)) << "the fourth level is not in the menu";
}

TEST_F(DropdownTree, BadgeOnlyBesideACaptionAndFadedWhenDimmed)
{
  Dropdown dropdown;
  dropdown.setBounds(0, 0, 120, 20);
  dropdown.itemTree = destinationTree();
  dropdown.useItemTree = true;
  dropdown.badgeText = "L1";
  dropdown.badgeColour = 0xC8B65E45;
  EXPECT_EQ(captions(dropdown).size(), 1u) << "no caption yet: caret only";
  dropdown.setSelectedId(3);
  EXPECT_EQ(captions(dropdown), (std::vector<std::string>{"Size", "L1", "\xE2\x96\xBE"}));
  dropdown.dimmed = true;
  visage::RecordingCanvas canvas;
  dropdown.draw(canvas);
  // Index 1 is the badge, drawn between the caption and the caret. Only its alpha changes, from
  // 0xC8 to 0x50.
  EXPECT_EQ(canvas.callsNamed("text")[1]->brush.colour(), 0x50B65E45u);  // 200 x 40 / 100 = 80
}

TEST_F(DropdownTree, DestroyedWithItsMenuOpenAnswersNothing)
{
  std::vector<int> reports;
  // The copy and the reports are declared outside the block so that both outlive the drop-down.
  // The copy still holds its callbacks, and answering it must not reach the destroyed object.
  visage::PopupMenu::Shown menu;
  {
    Dropdown dropdown;
    dropdown.setItems({"A", "B"});
    dropdown.setOnChange([&](int i) { reports.push_back(i); });
    dropdown.showMenu();
    auto menus = shown();
    ASSERT_EQ(menus.size(), 1u);
    menu = menus[0];
    dropdown.showMenu();  // a second one, still recorded when the drop-down goes
  }
  EXPECT_TRUE(shown().empty()) << "recorded menus of a destroyed drop-down are forgotten";
  menu.choose(1);  // a copy answered late
  EXPECT_TRUE(reports.empty());
}

// On screen: the menu is a frame of the window's tree that outlives a click; it must close with its drop-down.
struct OpenMenuTree
{
  // The constructor adds the drop-down by plain pointer. Each test then hands the same pointer
  // over in a unique_ptr, which is what makes the root its owner and lets removeChild destroy it.
  OpenMenuTree()
  {
    root->setBounds(0, 0, 400, 300);
    root->addChild(dropdown);
    dropdown->setBounds(20, 20, 100, 20);
    dropdown->setItems({"A", "B", "C"});
    dropdown->setOnChange([this](int i) { reports.push_back(i); });
  }
  // Clicks the middle of the drop-down, which covers x 20 to 120 and y 20 to 40, and returns the
  // first visible menu among the root's direct children, or null if none opened.
  visage::PopupMenuFrame* openMenu()
  {
    host->mouseDown({70, 30}, visage::kMouseButtonLeft, 0, 0);
    host->mouseUp({70, 30}, visage::kMouseButtonLeft, 0);
    for (visage::Frame* child : root->children())
      if (auto* menu = dynamic_cast<visage::PopupMenuFrame*>(child); menu && menu->isVisible())
        return menu;
    return nullptr;
  }
  // Each child adds 1 if it is a menu frame and visible, so a hidden menu frame does not count as
  // open.
  int visibleMenus() const
  {
    int n = 0;
    for (visage::Frame* child : root->children())
      n += dynamic_cast<visage::PopupMenuFrame*>(child) && child->isVisible();
    return n;
  }

  std::unique_ptr<visage::Frame> root = std::make_unique<visage::Frame>("root");
  // The host refers to the root, so it is declared after it and destroyed before it.
  std::unique_ptr<visage::FrameHost> host = std::make_unique<visage::FrameHost>(*root);
  Dropdown* dropdown = new Dropdown;  // owned by the root
  std::vector<int> reports;
};

// This test does not use the headless fixture, so the menu is a real frame and the click takes the
// same way through the host as any other.
TEST(DropdownOnScreen, OptionUnderAClickIsChosen)
{
  OpenMenuTree tree;
  tree.root->addChild(std::unique_ptr<visage::Frame>(tree.dropdown));
  ASSERT_NE(tree.openMenu(), nullptr);
  // The card opens under the drop-down: rows of 22 after a padding of 4; the second row is "B".
  tree.host->mouseDown({60, 40 + 4 + 22 + 11}, visage::kMouseButtonLeft, 0, 2000);
  tree.host->mouseUp({60, 40 + 4 + 22 + 11}, visage::kMouseButtonLeft, 0);
  EXPECT_EQ(tree.reports, (std::vector<int>{1}));
  EXPECT_EQ(tree.visibleMenus(), 0);
}

TEST(DropdownOnScreen, DestroyingTheDropdownCancelsItsMenu)
{
  OpenMenuTree tree;
  tree.root->addChild(std::unique_ptr<visage::Frame>(tree.dropdown));
  ASSERT_NE(tree.openMenu(), nullptr);
  tree.root->removeChild(tree.dropdown);  // owned: destroyed here
  EXPECT_EQ(tree.visibleMenus(), 0);
  // Where the menu's rows were, a click now reaches nothing that could answer into the dead drop-down.
  tree.host->mouseDown({60, 40 + 4 + 22 + 11}, visage::kMouseButtonLeft, 0, 2000);
  tree.host->mouseUp({60, 40 + 4 + 22 + 11}, visage::kMouseButtonLeft, 0);
  // Enter is tried as well as the click, since a menu that kept the keyboard could still answer
  // without being visible.
  visage::KeyEvent enter;
  enter.code = visage::KeyCode::Enter;
  tree.host->keyPress(enter);
  EXPECT_TRUE(tree.reports.empty());
}

// An editor root holds controls both as members (gone before its frame host) and as owned children (gone after).
class EditorWithDropdowns : public visage::ApplicationEditor
{
public:
  // Both drop-downs report into one list. It is held by a shared_ptr so that a test can keep it
  // and read it after the editor is gone.
  EditorWithDropdowns()
  {
    setBounds(0, 0, 400, 300);
    for (Dropdown* d : {&member, owned})
    {
      d->setItems({"A", "B"});
      d->setOnChange([this](int i) { reports->push_back(i); });
    }
    addChild(&member);
    member.setBounds(20, 20, 100, 20);
    addChild(std::unique_ptr<visage::Frame>(owned));
    owned->setBounds(200, 20, 100, 20);
  }
  Dropdown member;
  Dropdown* owned = new Dropdown;
  std::shared_ptr<std::vector<int>> reports = std::make_shared<std::vector<int>>();
};

TEST(DropdownOnScreen, ClosingTheEditorWithTheMenuOpen)
{
  // The first pass opens the menu of the member, the second that of the owned child, because the
  // two are destroyed at different points of the editor's teardown. The x values are the middles
  // of their boxes, 20 to 120 and 200 to 300.
  for (bool memberMenu : {true, false})
  {
    auto editor = std::make_unique<EditorWithDropdowns>();
    const auto reports = editor->reports;
    const float x = memberMenu ? 70 : 250;
    editor->frameHost().mouseDown({x, 30}, visage::kMouseButtonLeft, 0, 0);
    editor->frameHost().mouseUp({x, 30}, visage::kMouseButtonLeft, 0);
    int menus = 0;
    for (visage::Frame* child : editor->children())
      menus += dynamic_cast<visage::PopupMenuFrame*>(child) != nullptr;
    // Without exactly one menu open, the teardown below would pass without testing anything.
    ASSERT_EQ(menus, 1);
    editor.reset();  // the drop-downs, the open menu and the frame host go together
    EXPECT_TRUE(reports->empty());
  }
}
}  // namespace
