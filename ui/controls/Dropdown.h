// The closed selector box: shows the current choice with a caret and opens a popup menu of a plain list or of an
// item tree.
#pragma once

#include "platform/visage/Frame.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace TessaloomUI
{
// One entry of an item tree; copies deeply.
struct DropdownItem
{
  std::string label;
  int32_t id = -1;  // reported when chosen; only entries without children can be chosen
  std::vector<DropdownItem> children;
};
// An item tree's entry labelled so, with id -1 and no children, is shown as a separator line.
inline constexpr const char* kSeparatorLabel = "--";

class Dropdown : public visage::Frame
{
public:
  Dropdown();
  // Cancels a menu still open from this drop-down: nothing answers into a drop-down that is gone.
  ~Dropdown() override;

  // Owner-written fields (UI thread); redraw() after a change.
  bool raisedLook = false;
  int32_t selectedIndex = 0;
  std::vector<DropdownItem> itemTree;
  std::function<void(int)> onItemSelected;
  bool useItemTree = false;
  bool dimmed = false;  // drawn faded; clicks still open the menu
  std::string badgeText;
  uint32_t badgeColour = 0;

  void setItems(std::vector<std::string> items);
  const std::vector<std::string>& items() const { return items_; }
  void setOnChange(std::function<void(int)> callback) { onChange_ = std::move(callback); }
  // Chooses an item-tree entry without a report; -1 shows "None".
  void setSelectedId(int id);
  int selectedId() const { return selectedId_; }
  const std::string& selectedLabel() const { return selectedLabel_; }
  // Shows another text for the current choice (an owner naming a choice by its submenu); reports nothing.
  void setSelectedLabel(std::string label)
  {
    selectedLabel_ = std::move(label);
    redraw();
  }

  // The narrowest drop-down whose caption box holds every item of the plain list at no less than the readable
  // size under the text scale.
  float widthForItems(float textScale) const;

  // Depth-first search for the first childless entry with the id; its label goes into `label`.
  static bool findItemLabel(const std::vector<DropdownItem>& items, int id, std::string& label);

  // Open the plain-list menu (nothing for an empty list) or the item-tree menu, below this drop-down.
  void showMenu();
  void showItemTree();

  void draw(visage::Canvas& canvas) override;
  void mouseDown(const visage::MouseEvent& e) override;

private:
  void chooseIndex(int index);
  void chooseId(int id);

  std::vector<std::string> items_;
  std::function<void(int)> onChange_;
  int32_t selectedId_ = -1;
  std::string selectedLabel_;
  // Menus answer through this: once the drop-down is gone the pointer inside is cleared, and a late answer finds
  // nothing to call.
  std::shared_ptr<Dropdown*> self_;
};
}  // namespace TessaloomUI
