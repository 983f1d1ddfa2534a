// Popup menus: headless choice by a test, and the drawn menu answering clicks in a frame tree.
#include "platform/visage/PopupMenu.h"
#include "platform/visage/FrameHost.h"
#include "platform/visage/FrameRenderer.h"
#include "platform/visage/PopupMenuFrame.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
using visage::Frame;
using visage::FrameHost;
using visage::PopupMenu;

// The callbacks keep references to the caller's chosen and cancelled, so both must outlive the
// menu and whatever show() makes from it. Ids 10 and 11 sit in the sub-menu but report through the
// same top-level callback.
PopupMenu sampleMenu(std::vector<int>& chosen, int& cancelled)
{
  PopupMenu menu;
  menu.addOption(0, "Load Audio File...");
  menu.addSeparator();
  menu.addOption(5, "Clear Audio", false);
  PopupMenu sub("Presets");
  sub.addOption(10, "Warm Pad");
  sub.addOption(11, "Glass");
  menu.addSubMenu(sub);
  menu.setOnSelection([&chosen](int id) { chosen.push_back(id); });
  menu.setOnCancel([&cancelled] { ++cancelled; });
  return menu;
}

TEST(PopupMenu, HeadlessModeLetsATestChoose)
{
  PopupMenu::setHeadless(true);
  std::vector<int> chosen;
  int cancelled = 0;
  Frame source("dropdown");
  // The menu is a temporary that dies at the end of this statement, so the recorded entry must
  // itself carry the items and callbacks that choose() uses below.
  sampleMenu(chosen, cancelled).show(&source, visage::Point{3, 4});
  auto shown = PopupMenu::takeShownMenus();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].source, &source);
  EXPECT_EQ(shown[0].position, (visage::Point{3, 4}));
  EXPECT_TRUE(shown[0].choose(11));  // inside the sub-menu
  EXPECT_FALSE(shown[0].choose(5));  // disabled
  EXPECT_FALSE(shown[0].choose(42));  // absent
  EXPECT_EQ(chosen, std::vector<int>{11});
  EXPECT_TRUE(PopupMenu::takeShownMenus().empty());
  // The texts are flattened in menu order: the disabled option counts, while the separator and the
  // sub-menu's own title "Presets" do not.
  EXPECT_EQ(sampleMenu(chosen, cancelled).optionTexts(),
            (std::vector<std::string>{"Load Audio File...", "Clear Audio", "Warm Pad", "Glass"}));
  PopupMenu::setHeadless(false);
}

// A menu built from a plan ("-" a separator, "name[...]" a sub-menu, any other word an option), and a shown
// menu's rows described the same way.
void addPlanned(PopupMenu& menu, const std::string& plan, std::size_t& at)
{
  // A recursive call shares the string and the position with its caller. It stops on the bracket
  // that closes its sub-menu and leaves it for the caller to step over.
  while (at < plan.size() && plan[at] != ']')
  {
    if (plan[at] == ' ')
    {
      ++at;
      continue;
    }
    // For a word that ends the plan the search yields npos: substr then takes the rest, and at
    // becomes npos, which ends the loop.
    const std::size_t end = plan.find_first_of(" []", at);
    const std::string word = plan.substr(at, end - at);
    at = end;
    if (word == "-")
      menu.addSeparator();
    else if (at < plan.size() && plan[at] == '[')
    {
      PopupMenu sub(word);
      // The increment steps over the opening bracket before the nested call reads. In "Bank[x] -
      // Open" at goes from 4 to 5, the nested call returns with 6 on the closing bracket, and
      // reading resumes at 7.
      addPlanned(sub, plan, ++at);
      ++at;  // the closing bracket
      menu.addSubMenu(sub);
    }
    else
      menu.addOption(static_cast<int>(menu.items().size()), word);
  }
}

// Writes rows back in the notation addPlanned reads, recursing into children, so that results
// compare as strings. An empty sub-menu gives "Bank[]".
std::string describeRows(const std::vector<PopupMenu::Item>& items)
{
  std::string out;
  for (const PopupMenu::Item& item : items)
  {
    if (!out.empty())
      out += ' ';
    if (item.kind == PopupMenu::Item::Kind::Separator)
      out += '-';
    else if (item.kind == PopupMenu::Item::Kind::SubMenu)
      out += item.text + "[" + describeRows(item.children) + "]";
    else
      out += item.text;
  }
  return out;
}

TEST(PopupMenu, SeparatorsShowOnlyBetweenOtherRowsAtEveryLevel)
{
  // An empty sub-menu still counts as a row, so the separator after "Bank[]" stays, while one
  // inside "Bank[- x -]" is judged among that sub-menu's own rows.
  const struct
  {
    const char* built;
    const char* shown;
  } cases[] = {
    {"- Default Save", "Default Save"},
    {"a b -", "a b"},
    {"a - - - b", "a - b"},
    {"- - a - - b - -", "a - b"},
    {"- -", ""},
    {"Bank[- x -] - Open", "Bank[x] - Open"},
    {"Bank[] - Open", "Bank[] - Open"},
    {"a - Bank[x - - y] -", "a - Bank[x - y]"},
  };
  PopupMenu::setHeadless(true);
  Frame source("source");
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.built);
    PopupMenu menu;
    std::size_t at = 0;
    addPlanned(menu, c.built, at);
    menu.show(&source);
    const auto shown = PopupMenu::takeShownMenus();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(describeRows(shown[0].items), c.shown);
  }
  PopupMenu::setHeadless(false);
}

class MenuInTree : public testing::Test
{
protected:
  MenuInTree()
  {
    root.setBounds(0, 0, 400, 300);
    root.addChild(&button);
    button.setBounds(20, 30, 100, 20);
  }
  // Looks for a visible menu frame among the root's direct children. With two menus open it gives
  // the first in child order, and null when none is visible.
  visage::PopupMenuFrame* openMenu()
  {
    for (Frame* f : root.children())
      if (auto* m = dynamic_cast<visage::PopupMenuFrame*>(f); m && m->isVisible())
        return m;
    return nullptr;
  }
  // The move puts the pointer over p before the press. Time advances by 1000 per click, which
  // keeps the presses of successive clicks well apart.
  void click(visage::Point p)
  {
    host.mouseMove(p, 0);
    host.mouseDown(p, visage::kMouseButtonLeft, 0, time += 1000);
    host.mouseUp(p, visage::kMouseButtonLeft, 0);
  }

  Frame root{"root"};
  Frame button{"button"};
  FrameHost host{root};
  double time = 0;
  std::vector<int> chosen;
  int cancelled = 0;
};

TEST_F(MenuInTree, OpensBelowTheSourceAndChoosesTheClickedOption)
{
  sampleMenu(chosen, cancelled).show(&button);
  ASSERT_NE(openMenu(), nullptr);
  EXPECT_TRUE(openMenu()->isOnTop());
  // The button's lower edge is at 30 + 20 = 50, and the first row begins one padding below the
  // card's top.
  const float top = 30 + 20 + visage::PopupMenuFrame::kPadding;
  click({30, top + 2});  // first row: "Load Audio File..."
  EXPECT_EQ(chosen, std::vector<int>{0});
  EXPECT_EQ(openMenu(), nullptr);
  EXPECT_EQ(root.children().size(), 1u);  // the menu frame left the tree after the click

  // A disabled option keeps the menu open; a click outside every card cancels it.
  sampleMenu(chosen, cancelled).show(&button);
  // Skips the first option and the separator, landing 2 units into "Clear Audio".
  const float disabledRow = top + visage::PopupMenuFrame::kItemHeight + visage::PopupMenuFrame::kSeparatorHeight + 2;
  click({30, disabledRow});
  EXPECT_NE(openMenu(), nullptr);
  click({390, 290});
  EXPECT_EQ(openMenu(), nullptr);
  EXPECT_EQ(cancelled, 1);
  EXPECT_EQ(chosen, std::vector<int>{0});
}

TEST_F(MenuInTree, TheDrawnMenuStartsWithItsFirstOption)
{
  PopupMenu menu;
  menu.addSeparator();
  menu.addOption(7, "Default");
  menu.addSeparator();
  menu.setOnSelection([this](int id) { chosen.push_back(id); });
  menu.show(&button);
  ASSERT_NE(openMenu(), nullptr);
  // The menu was built with a separator first; had that row been kept, it would sit at this spot
  // and push the option lower.
  click({30, 30 + 20 + visage::PopupMenuFrame::kPadding + 2});
  EXPECT_EQ(chosen, std::vector<int>{7});
}

TEST_F(MenuInTree, DismissedForItsSourceOnlyEvenOutsideTheTree)
{
  Frame other("other");
  root.addChild(&other);
  sampleMenu(chosen, cancelled).show(&button);
  sampleMenu(chosen, cancelled).show(&other);
  root.removeChild(&button);  // a source on its way out is no longer in the tree
  PopupMenu::dismissMenusFrom(&button);
  EXPECT_EQ(cancelled, 1);
  ASSERT_NE(openMenu(), nullptr) << "the other frame's menu stays open";
  PopupMenu::dismissMenusFrom(&other);
  EXPECT_EQ(openMenu(), nullptr);
  EXPECT_EQ(cancelled, 2);
  PopupMenu::dismissMenusFrom(&other);  // nothing left to dismiss
  EXPECT_EQ(cancelled, 2);
  click({30, 60});
  EXPECT_TRUE(chosen.empty());
  // This frame is a local and dies before the fixture's root, so it leaves the tree first.
  root.removeChild(&other);
}

TEST_F(MenuInTree, SubMenuOpensOnHoverAndMenusStayInsideTheWindow)
{
  button.setBounds(20, 270, 100, 20);  // no room below: the menu flips above the button
  sampleMenu(chosen, cancelled).show(&button);
  visage::PopupMenuFrame* menu = openMenu();
  ASSERT_NE(menu, nullptr);
  // Measuring the same items gives the card's size, so the expected place follows from the layout
  // rather than from fixed pixels. Flipped above the button, the card ends at y 270.
  const visage::Bounds card = visage::PopupMenuFrame::measure(sampleMenu(chosen, cancelled).items());
  const float cardTop = 270 - card.height;
  // Two options and one separator come before "Presets".
  const float subRow = cardTop + visage::PopupMenuFrame::kPadding + 2 * visage::PopupMenuFrame::kItemHeight +
                       visage::PopupMenuFrame::kSeparatorHeight + 2;
  host.mouseMove({30, subRow}, 0);  // hover "Presets"
  // The sub-menu is expected beside the card's right edge, with its first row level with the
  // hovered one.
  const float subX = 20 + card.width + 10;
  click({subX, subRow + visage::PopupMenuFrame::kItemHeight});  // second entry of the sub-menu: "Glass"
  EXPECT_EQ(chosen, std::vector<int>{11});

  // The drawn menu renders (a smoke check that the card and text paint inside the window).
  sampleMenu(chosen, cancelled).show(&button, visage::Point{390, 10});
  const visage::Image image = visage::renderFrameToImage(root, 1.0f);
  EXPECT_EQ(image.pixel(399, 299) >> 24, 0u);
  // A point half a card in from the right and lower edges is opaque if the card was pushed back
  // inside the window.
  EXPECT_EQ(image.straightPixel(399 - static_cast<int>(card.width) / 2, 290 - static_cast<int>(card.height) / 2) >> 24,
            255u);
}

TEST_F(MenuInTree, LongMenusWrapIntoColumnsThatStayInsideTheWindow)
{
  PopupMenu menu;
  for (int i = 0; i < 40; ++i)
    menu.addOption(i, "Preset " + std::to_string(i));
  menu.setOnSelection([this](int id) { chosen.push_back(id); });
  menu.show(&button);
  const auto layout = visage::PopupMenuFrame::layout(menu.items(), root.height());
  EXPECT_LE(layout.card.height, root.height());
  EXPECT_GT(layout.card.width, 2 * layout.rows[0].width - 1);  // at least two columns
  // The first row of the second column is the item after the last row of the first one.
  std::size_t second = 1;
  while (second < layout.rows.size() && layout.rows[second].x == layout.rows[0].x)
    ++second;
  ASSERT_LT(second, layout.rows.size());
  const visage::Bounds& row = layout.rows[second];
  const float cardX = std::min(20.0f, root.width() - layout.card.width);
  // Starts from the button's lower edge, 50, and moves up just enough to fit. A card no taller
  // than the root keeps the upper bound from falling below 0.
  const float cardY = std::clamp(50.0f, 0.0f, root.height() - layout.card.height);
  click({cardX + row.x + 10, cardY + row.y + 5});
  // This menu has no separators or sub-menus, so a row's index equals its option id.
  EXPECT_EQ(chosen, std::vector<int>{static_cast<int>(second)});
}

// Opens the sample menu from a press, the way a drop-down does.
class PressOpensMenu : public Frame
{
public:
  PressOpensMenu(std::vector<int>& chosen, int& cancelled) : chosen_(chosen), cancelled_(cancelled) {}
  // The menu opens while the mouse button is still held, so the matching release reaches the host
  // with the menu already up.
  void mouseDown(const visage::MouseEvent& e) override { sampleMenu(chosen_, cancelled_).show(this); }

private:
  std::vector<int>& chosen_;
  int& cancelled_;
};

TEST_F(MenuInTree, PressDragAndReleaseChoosesAnOption)
{
  PressOpensMenu dropdown(chosen, cancelled);
  root.addChild(&dropdown);
  dropdown.setBounds(200, 30, 100, 20);
  host.mouseDown({210, 40}, visage::kMouseButtonLeft, 0, 0);
  host.mouseUp({210, 40}, visage::kMouseButtonLeft, 0);  // released on the drop-down: the menu stays open
  ASSERT_NE(openMenu(), nullptr);
  click({390, 290});
  EXPECT_EQ(cancelled, 1);

  // This time the release happens over the first row instead of the drop-down, which must choose
  // the option without a second press.
  host.mouseDown({210, 40}, visage::kMouseButtonLeft, 0, 5000);
  host.mouseMove({210, 50 + visage::PopupMenuFrame::kPadding + 5}, 0);
  host.mouseUp({210, 50 + visage::PopupMenuFrame::kPadding + 5}, visage::kMouseButtonLeft, 0);
  EXPECT_EQ(chosen, std::vector<int>{0});
  EXPECT_EQ(openMenu(), nullptr);
}

TEST_F(MenuInTree, EscapeCancels)
{
  sampleMenu(chosen, cancelled).show(&button);
  visage::KeyEvent escape;
  escape.code = visage::KeyCode::Escape;
  // The test gives no frame the keyboard focus itself; the host still has to pass the key to the
  // open menu and report it as handled.
  EXPECT_TRUE(host.keyPress(escape));
  EXPECT_EQ(cancelled, 1);
  EXPECT_EQ(openMenu(), nullptr);
}
}  // namespace
