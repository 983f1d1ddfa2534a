// Popup menu model, showing (on screen or headless) and choosing.
#include "platform/visage/PopupMenu.h"

#include "platform/visage/FrameHost.h"
#include "platform/visage/PopupMenuFrame.h"

#include <algorithm>

namespace visage
{
namespace
{
struct HeadlessState
{
  bool enabled = false;
  std::vector<PopupMenu::Shown> shown;
};

// One state shared by all menus, created on first use and accessed without a lock.
HeadlessState& headlessState()
{
  static HeadlessState state;
  return state;
}

// Depth-first search for the first enabled option. A disabled option with the same id is passed
// over, so a later enabled duplicate can still match. The result points into the given list.
const PopupMenu::Item* findOption(const std::vector<PopupMenu::Item>& items, int id)
{
  for (const PopupMenu::Item& item : items)
  {
    if (item.kind == PopupMenu::Item::Kind::Option && item.id == id && item.enabled)
      return &item;
    // The enabled flag of the sub-menu row itself is not consulted.
    if (item.kind == PopupMenu::Item::Kind::SubMenu)
      if (const PopupMenu::Item* found = findOption(item.children, id))
        return found;
  }
  return nullptr;
}

// The rows a menu shows: a separator only between two other rows, never first, last or twice in a row, at every
// level (menus are built from lists whose groups may be empty).
std::vector<PopupMenu::Item> shownRows(const std::vector<PopupMenu::Item>& items)
{
  // Separator, A, separator, separator, B, separator becomes A, separator, B.
  std::vector<PopupMenu::Item> rows;
  rows.reserve(items.size());
  for (const PopupMenu::Item& item : items)
  {
    if (item.kind == PopupMenu::Item::Kind::Separator &&
        (rows.empty() || rows.back().kind == PopupMenu::Item::Kind::Separator))
      continue;
    rows.push_back(item);
    if (item.kind == PopupMenu::Item::Kind::SubMenu)
      rows.back().children = shownRows(item.children);
  }
  // Repeats were dropped above, so at most one separator can be left at the end.
  if (!rows.empty() && rows.back().kind == PopupMenu::Item::Kind::Separator)
    rows.pop_back();
  return rows;
}

void collectTexts(const std::vector<PopupMenu::Item>& items, std::vector<std::string>& out)
{
  for (const PopupMenu::Item& item : items)
  {
    if (item.kind == PopupMenu::Item::Kind::Option)
      out.push_back(item.text);
    else if (item.kind == PopupMenu::Item::Kind::SubMenu)
      collectTexts(item.children, out);
  }
}
}  // namespace

void PopupMenu::addOption(int id, std::string text, bool enabled)
{
  items_.push_back({Item::Kind::Option, id, std::move(text), enabled, {}});
}

void PopupMenu::addSeparator() { items_.push_back({Item::Kind::Separator, -1, {}, false, {}}); }

void PopupMenu::addSubMenu(const PopupMenu& subMenu)
{
  // The entries are copied, so later changes to the other menu do not show up here. Its callbacks
  // are not taken along: a choice inside the sub-menu is reported to this menu's callback.
  items_.push_back({Item::Kind::SubMenu, -1, subMenu.title_, true, subMenu.items_});
}

// The result tells whether the id could be chosen, so it is true even when no callback is set.
bool PopupMenu::choose(int id) const
{
  if (!findOption(items_, id))
    return false;
  if (onSelection_)
    onSelection_(id);
  return true;
}

void PopupMenu::cancel() const
{
  if (onCancel_)
    onCancel_();
}

std::vector<std::string> PopupMenu::optionTexts() const
{
  std::vector<std::string> texts;
  collectTexts(items_, texts);
  return texts;
}

bool PopupMenu::Shown::choose(int id) const
{
  // Searches the recorded rows, so the answer does not depend on the PopupMenu that was shown
  // still existing.
  if (!findOption(items, id))
    return false;
  if (onSelection)
    onSelection(id);
  return true;
}

void PopupMenu::setHeadless(bool headless)
{
  headlessState().enabled = headless;
  // Switching in either direction discards what was recorded, so one test's menus do not leak into
  // the next.
  headlessState().shown.clear();
}

std::vector<PopupMenu::Shown> PopupMenu::takeShownMenus()
{
  std::vector<Shown> taken;
  taken.swap(headlessState().shown);
  return taken;
}

void PopupMenu::dismissMenusFrom(const Frame* source)
{
  if (!source)
    return;
  auto& shown = headlessState().shown;
  // Recorded menus are dropped without running their cancel callback.
  shown.erase(std::remove_if(shown.begin(), shown.end(), [&](const Shown& s) { return s.source == source; }),
              shown.end());
  PopupMenuFrame::dismissMenusFrom(source);
}

void PopupMenu::show(Frame* source, std::optional<Point> position) const
{
  std::vector<Item> rows = shownRows(items_);
  // Tested before the host lookup, so a menu is recorded even for a null source or a frame outside
  // any window.
  if (headlessState().enabled)
  {
    headlessState().shown.push_back({std::move(rows), onSelection_, onCancel_, source, position});
    return;
  }
  FrameHost* host = source ? source->host() : nullptr;
  if (!host)
    return;
  Frame& root = host->root();
  auto frame = std::make_unique<PopupMenuFrame>(std::move(rows), onSelection_, onCancel_, source);
  // Kept because ownership moves into the tree at addChild, while the menu is still needed
  // afterwards.
  PopupMenuFrame* menu = frame.get();
  // The menu frame covers the whole root, not just the area of its rows.
  menu->setBounds(root.localBounds());
  menu->setOnTop(true);
  // For a source at (10, 20) of height 30, the menu is placed at (10, 50) with 20 as the second
  // argument, the source's top edge. With position (5, 5) it is placed at (15, 25), and both
  // heights are 25.
  const Point origin = source->positionInWindow();
  if (position)
    menu->place(origin + *position, origin.y + position->y);
  else
    menu->place({origin.x, origin.y + source->height()}, origin.y);
  root.addChild(std::move(frame), true);
  // Focus and the press are handed over only after the menu has joined the tree.
  menu->requestKeyboardFocus();
  // A menu opened by a press takes that press over, so press, drag onto an option and release chooses it.
  host->transferPress(menu);
}
}  // namespace visage
