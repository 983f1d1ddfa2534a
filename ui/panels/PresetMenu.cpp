// Preset stepping, revert, and the preset menu over the preset list interface.
#include "ui/panels/PresetMenu.h"

#include "platform/visage/PopupMenu.h"

namespace TessaloomUI
{
namespace
{
// Connects the preset strip's buttons to a preset list and builds the preset menu. Previous, next,
// revert and menu choices all end in the list's loadEntry, and the strip's name and modified mark
// are read back from the list only after a load that succeeded. Saving, opening and resetting go
// out through callbacks instead. The menu is first built as plain items and then turned into a
// popup menu, with submenus filled by recursion.
void addItems(visage::PopupMenu& menu, const std::vector<DropdownItem>& items)
{
  for (const DropdownItem& item : items)
  {
    if (!item.children.empty())
    {
      visage::PopupMenu sub(item.label);
      addItems(sub, item.children);
      menu.addSubMenu(sub);
    }
    else if (item.label == kSeparatorLabel && item.id == PresetMenuIds::kNone)
      menu.addSeparator();
    else
      menu.addOption(item.id, item.label);
  }
}
}  // namespace

std::vector<DropdownItem> buildPresetMenuItems(const std::vector<PresetMenuGroup>& groups)
{
  std::vector<DropdownItem> items;
  for (const PresetMenuGroup& g : groups)
  {
    DropdownItem group{g.bank, PresetMenuIds::kNone, {}};
    // The entry's list index doubles as its menu id, which is what lets choose load it directly.
    // The fixed command ids must therefore lie outside the range of valid indexes.
    for (const PresetMenuEntry& e : g.entries)
      group.children.push_back({e.name, e.index, {}});
    items.push_back(std::move(group));
  }
  items.push_back({kSeparatorLabel, PresetMenuIds::kNone, {}});
  items.push_back({"Default", PresetMenuIds::kDefault, {}});
  items.push_back({"Save", PresetMenuIds::kSave, {}});
  items.push_back({"Save As...", PresetMenuIds::kSaveAs, {}});
  items.push_back({"Open...", PresetMenuIds::kOpen, {}});
  return items;
}

int32_t previousPresetIndex(int32_t current, int32_t count)
{
  if (count <= 0)
    return -1;
  // Adding count keeps the left side of % from going negative at the first entry: with 5 presets,
  // 0 gives 4.
  return (current + count - 1) % count;
}

int32_t nextPresetIndex(int32_t current, int32_t count)
{
  if (count <= 0)
    return -1;
  // Wraps from the last entry to the first, and a current index of -1 leads to entry 0.
  return (current + 1) % count;
}

PresetStripController::PresetStripController(PresetStrip& strip, PresetListSource& list) : strip_(strip), list_(list)
{
  strip_.onPrevious = [this] { previous(); };
  strip_.onNext = [this] { next(); };
  strip_.onRevert = [this] { revert(); };
  strip_.onOpenMenu = [this] { showMenu(); };
  strip_.onSave = [this]
  {
    if (onSaveCurrent)
      onSaveCurrent();
  };
}

PresetStripController::~PresetStripController()
{
  // An open menu's selection callback holds this controller, as do the strip's callbacks, so all
  // of them are cut off before it goes away.
  visage::PopupMenu::dismissMenusFrom(&strip_);
  strip_.onPrevious = nullptr;
  strip_.onNext = nullptr;
  strip_.onRevert = nullptr;
  strip_.onOpenMenu = nullptr;
  strip_.onSave = nullptr;
}

void PresetStripController::step(int32_t target)
{
  // The list's selection is left alone: it follows only a load that was applied.
  if (target < 0 || target >= list_.count())
    return;
  // When the load fails, the strip keeps its present name and modified mark.
  if (list_.loadEntry(target))
    refreshLabel();
}

void PresetStripController::previous() { step(previousPresetIndex(list_.currentIndex(), list_.count())); }

void PresetStripController::next() { step(nextPresetIndex(list_.currentIndex(), list_.count())); }

void PresetStripController::revert()
{
  // Reverting loads the current entry again; a negative index means there is nothing to go back
  // to.
  const int32_t current = list_.currentIndex();
  if (current >= 0 && list_.loadEntry(current))
    refreshLabel();
}

void PresetStripController::choose(int32_t id)
{
  switch (id)
  {
    case PresetMenuIds::kDefault:
      if (onResetToInit)
        onResetToInit();
      // The label is read again after the reset callback has run. The save and open cases below
      // only hand over to their callbacks and leave the label alone.
      refreshLabel();
      return;
    case PresetMenuIds::kSave:
      if (onSaveCurrent)
        onSaveCurrent();
      return;
    case PresetMenuIds::kSaveAs:
      if (onSaveAs)
        onSaveAs();
      return;
    case PresetMenuIds::kOpen:
      if (onOpenFile)
        onOpenFile();
      return;
    default: break;
  }
  // The commands have returned by now, so the id is an entry index or is ignored. Checking against
  // the count at this moment also drops an id that a shorter list no longer holds.
  if (id >= 0 && id < list_.count() && list_.loadEntry(id))
    refreshLabel();
}

void PresetStripController::showMenu()
{
  visage::PopupMenu menu;
  // Groups are fetched at each opening, so the menu shows the list as it is now.
  addItems(menu, buildPresetMenuItems(list_.menuGroups()));
  menu.setOnSelection([this](int id) { choose(id); });
  menu.show(&strip_, visage::Point{68, strip_.height()});
}

void PresetStripController::refreshLabel()
{
  strip_.setPresetName(list_.currentName());
  strip_.setModified(list_.isModified());
}
}  // namespace TessaloomUI
