// What the preset strip does with its presses: stepping through the preset list, reverting, and the preset menu
// with its choices. It reaches the preset list through a small interface that the plug-in implements over its
// preset library, so the editor side never touches storage.
#pragma once

#include "ui/controls/Dropdown.h"
#include "ui/panels/PresetStrip.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace TessaloomUI
{
struct PresetMenuEntry
{
  std::string name;
  int32_t index = -1;  // position in the preset list
};

struct PresetMenuGroup
{
  std::string bank;
  std::vector<PresetMenuEntry> entries;
};

// The preset list as the strip needs it. UI thread.
class PresetListSource
{
public:
  virtual ~PresetListSource() = default;
  virtual int32_t count() const = 0;
  virtual int32_t currentIndex() const = 0;  // -1 when no entry is current
  virtual std::string currentName() const = 0;  // "Init" when no entry is current
  virtual bool isModified() const = 0;
  virtual std::vector<PresetMenuGroup> menuGroups() const = 0;
  // Starts loading the entry; true when the load started. The list's current entry, and with it the strip's
  // name, moves only once the loaded preset is applied, so a load that fails never names the preset.
  virtual bool loadEntry(int32_t index) = 0;
};

namespace PresetMenuIds
{
constexpr int32_t kNone = -1;  // a group title or the separator
constexpr int32_t kDefault = -2;
constexpr int32_t kSave = -3;
constexpr int32_t kSaveAs = -4;
constexpr int32_t kOpen = -5;
}  // namespace PresetMenuIds

// One item per group (its entries as children, each with its list index as id), a separator, then "Default",
// "Save", "Save As..." and "Open...".
std::vector<DropdownItem> buildPresetMenuItems(const std::vector<PresetMenuGroup>& groups);
// The entry before and after `current` in a list of `count`, wrapping; -1 for an empty list. From no current
// entry (-1), previous gives count − 2 (0 for a one-entry list) and next gives 0.
int32_t previousPresetIndex(int32_t current, int32_t count);
int32_t nextPresetIndex(int32_t current, int32_t count);

class PresetStripController
{
public:
  // Installs onPrevious, onNext, onRevert, onOpenMenu and onSave into the strip. Both must outlive the
  // controller; the controller must outlive the strip's use of its callbacks.
  PresetStripController(PresetStrip& strip, PresetListSource& list);
  ~PresetStripController();
  PresetStripController(const PresetStripController&) = delete;
  PresetStripController& operator=(const PresetStripController&) = delete;

  // The plug-in's actions behind the menu and the save icon.
  std::function<void()> onResetToInit;  // "Default": reset every parameter, no entry current, not modified
  std::function<void()> onSaveCurrent;  // save icon and "Save": overwrite a user entry, else ask for a file
  std::function<void()> onSaveAs;  // "Save As...": the save dialog
  std::function<void()> onOpenFile;  // "Open...": the open dialog

  void previous();
  void next();
  void revert();
  // Acts on a menu choice; group titles and the separator do nothing.
  void choose(int32_t id);
  // Opens the menu below the name box.
  void showMenu();
  // The strip shows the list's current name and modified flag (also called by the idle tick).
  void refreshLabel();

private:
  void step(int32_t target);

  PresetStrip& strip_;
  PresetListSource& list_;
};
}  // namespace TessaloomUI
