// Popup menus: options with ids, separators and sub-menus, one selection callback, shown below a frame or at a
// point and drawn by the frame tree itself. In headless mode a shown menu is kept for a test to answer.
#pragma once

#include "platform/visage/Geometry.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace visage
{
class Frame;

class PopupMenu
{
public:
  struct Item
  {
    enum class Kind
    {
      Option,
      Separator,
      SubMenu,
    };
    Kind kind = Kind::Option;
    int id = -1;
    std::string text;
    bool enabled = true;
    std::vector<Item> children;  // sub-menu entries
  };

  explicit PopupMenu(std::string title = {}) : title_(std::move(title)) {}

  void addOption(int id, std::string text, bool enabled = true);
  void addSeparator();
  // The other menu becomes a sub-menu named by its title.
  void addSubMenu(const PopupMenu& subMenu);
  void setOnSelection(std::function<void(int id)> callback) { onSelection_ = std::move(callback); }
  void setOnCancel(std::function<void()> callback) { onCancel_ = std::move(callback); }

  const std::string& title() const { return title_; }
  const std::vector<Item>& items() const { return items_; }
  bool isEmpty() const { return items_.empty(); }

  // Opens the menu from the source frame: without a position under the frame, aligned with its left edge (above
  // it when there is no room below); with one, at that point (source coordinates). The menu stays inside the
  // window. Nothing happens for a frame outside any window, unless headless mode is on. A separator shows only
  // between two other rows, at every level.
  void show(Frame* source, std::optional<Point> position = std::nullopt) const;
  // Cancels every open menu shown from this frame (in headless mode, forgets the recorded ones): a frame that is
  // going away calls it so that no menu answers into it later.
  static void dismissMenusFrom(const Frame* source);

  // Runs the selection callback for an enabled option with this id (sub-menus included); false when none.
  bool choose(int id) const;
  void cancel() const;
  // Texts of the options, depth first, for tests and logs.
  std::vector<std::string> optionTexts() const;

  // Headless mode: show() records the menu, its source and position instead of opening it.
  struct Shown
  {
    std::vector<Item> items;
    std::function<void(int)> onSelection;
    std::function<void()> onCancel;
    Frame* source = nullptr;
    std::optional<Point> position;
    bool choose(int id) const;
  };
  static void setHeadless(bool headless);
  // The menus shown since headless mode was switched on or last taken, oldest first.
  static std::vector<Shown> takeShownMenus();

private:
  std::string title_;
  std::vector<Item> items_;
  std::function<void(int)> onSelection_;
  std::function<void()> onCancel_;
};
}  // namespace visage
