// The controllers panel's model: feeding operations, child wiring, header layout, opening and closing.
#include "ui/panels/ControllersPanel.h"

#include <cmath>

namespace TessaloomUI
{
// Keeps the model of the selected device's profiles, modes and bindings, and connects the child
// controls to the outgoing callbacks. The setters replace stored lists and bring the dropdowns
// into line with them. User choices run the other way: a handler updates the local state where
// there is any, then calls the matching callback if it is set. Header positions depend on the
// warning strip, the selected device, the name field and the mode list, so changes to these have
// to be followed by layoutHeader.
ControllersPanel::ControllersPanel()
{
  profileDropdown_.setOnChange([this](int index) { onProfileSelected(index); });
  modeDropdown_.setOnChange([this](int index) { onModeSelected(index); });
  cc14Popup_.onChange = [this](const std::string& paramId, bool cc14, int channel, int msb, int lsb)
  { onCC14Edited(paramId, cc14, channel, msb, lsb); };
  arcPopup_.onRingTarget = [this](int ring, const std::string& paramId, bool hold)
  { onArcRingEdited(ring, paramId, hold); };
  nameField_.onCommit = [this](const std::string& text) { onNameCommitted(text); };
  nameField_.onCancel = [this] { onNameCancelled(); };
  usePortButton_.setOnClick([this] { onUsePortClicked(); });
  arcPopup_.pinned = true;

  addChild(&profileDropdown_);
  addChild(&modeDropdown_);
  addChild(&nameField_, false);
  addChild(&cc14Popup_, false);
  addChild(&arcPopup_, false);
  addChild(&usePortButton_, false);
}

ControllersPanel::~ControllersPanel() { removeAllChildren(); }

void ControllersPanel::setDeviceList(std::vector<ControllerDeviceEntry> entries)
{
  devices_ = std::move(entries);
  bool listed = false;
  for (const ControllerDeviceEntry& d : devices_)
    listed = listed || d.id == selectedDevice_;
  if (!listed)
  {
    // The selected device has gone, so a wheel edit still pending for it is discarded instead of
    // being reported.
    selectedDevice_.clear();
    bindings_.clear();
    modes_.clear();
    activeMode_.clear();
    wheelEdit_ = {};
  }
  if (open_)
    redraw();
}

void ControllersPanel::setBindings(const std::string& device, const std::vector<ControllerBinding>& list)
{
  // A list for a device that is no longer selected must not overwrite the table on show.
  if (device != selectedDevice_)
    return;
  bindings_.clear();
  // Keyed by parameter, so if the list names one twice, the later entry wins.
  for (const ControllerBinding& b : list)
    bindings_[b.param] = b;
  // The row rectangles describe the old table.
  rows_.clear();
  if (device == "monome-arc")
  {
    for (const ControllerBinding& b : list)
    {
      const auto* ring = std::get_if<ArcRingSource>(&b.source);
      if (ring == nullptr || ring->ring < 0 || ring->ring > 7)
        continue;
      const int k = arcRingTargetIndex(b.param);
      if (k < 0)
        continue;
      // Rings 0 to 3 are plain turns and 4 to 7 the same rings with the key held: ring 6 goes to
      // hold slot 2.
      Dropdown& d = ring->ring < 4 ? arcPopup_.normalDropdown(ring->ring) : arcPopup_.holdDropdown(ring->ring % 4);
      d.selectedIndex = k;
      d.redraw();
    }
  }
  if (open_)
    redraw();
}

void ControllersPanel::setRingFeedbackWarning(bool show, const std::string& port, bool openFailed)
{
  // Repeated calls with the same state cost no layout or redraw.
  if (show == warningShown_ && port == suggestedPort_ && openFailed == portOpenFailed_)
    return;
  warningShown_ = show;
  suggestedPort_ = port;
  portOpenFailed_ = openFailed;
  // The warning can show without a port to suggest; the button then stays hidden.
  usePortButton_.setVisible(show && !port.empty());
  usePortButton_.label = port.empty() ? std::string() : "Use " + port;
  usePortButton_.redraw();
  layoutPortButton();
  layoutHeader();
  redraw();
}

void ControllersPanel::setProfiles(std::vector<std::string> names, std::string active)
{
  profiles_ = std::move(names);
  activeProfile_ = std::move(active);
  rebuildProfileDropdown();
  if (open_)
    redraw();
}

void ControllersPanel::rebuildProfileDropdown()
{
  std::vector<std::string> items{"Default"};
  int selected = 0;
  for (std::size_t i = 0; i < profiles_.size(); ++i)
  {
    items.push_back(profiles_[i]);
    // "Default" takes item 0, so stored profile i is item i + 1: with A and B stored and B active,
    // item 2 is selected. An unknown active name leaves "Default" selected.
    if (selected == 0 && !activeProfile_.empty() && profiles_[i] == activeProfile_)
      selected = static_cast<int>(i) + 1;
  }
  profileDropdown_.setItems(std::move(items));
  profileDropdown_.selectedIndex = selected;
  profileDropdown_.redraw();
}

void ControllersPanel::setModes(std::vector<ModeInfo> list, std::string active)
{
  modes_ = std::move(list);
  activeMode_ = std::move(active);
  rebuildModeDropdown();
  if (open_)
  {
    // The mode dropdown collapses when the list is empty, so its bounds depend on the new list.
    layoutHeader();
    modeDropdown_.redraw();
    redraw();
  }
}

void ControllersPanel::rebuildModeDropdown()
{
  std::vector<std::string> items;
  int selected = 0;
  for (std::size_t i = 0; i < modes_.size(); ++i)
  {
    items.push_back(modes_[i].label);
    if (selected == 0 && modes_[i].id == activeMode_)
      selected = static_cast<int>(i);
  }
  modeDropdown_.setItems(std::move(items));
  modeDropdown_.selectedIndex = selected;
  modeDropdown_.redraw();
}

void ControllersPanel::followDeviceMode(const std::string& modeId)
{
  if (modes_.empty() || activeMode_ == modeId)
    return;
  for (std::size_t i = 0; i < modes_.size(); ++i)
  {
    if (modes_[i].id != modeId)
      continue;
    activeMode_ = modeId;
    modeDropdown_.selectedIndex = static_cast<int>(i);
    modeDropdown_.redraw();
    return;
  }
}

void ControllersPanel::clearLearnParam()
{
  learnParam_.clear();
  if (open_)
    redraw();
}

void ControllersPanel::setRemoteActive(bool active)
{
  if (active == remoteActive_)
    return;
  remoteActive_ = active;
  redraw();
}

void ControllersPanel::open()
{
  setOnTop(true);
  // Must be set before layoutHeader, which returns at once while the panel is closed.
  open_ = true;
  layoutHeader();
  redraw();
}

void ControllersPanel::close()
{
  // Runs first, while the selection and the bindings are still as they were when the wheel turned.
  commitPendingWheelEdit();
  // Ends a running entry without a commit: the typed name is discarded (the cancel handler hides the field).
  if (nameField_.isEditing())
    nameField_.cancelEdit();
  nameFieldActive_ = false;
  nameField_.setVisible(false);
  cc14Popup_.setVisible(false);
  cc14Popup_.setOnTop(false);
  arcPopup_.close();
  open_ = false;
  setOnTop(false);
  setBounds(0, 0, 0, 0);
  // Zeroed only after the name entry has ended: its cancel handler calls layoutHeader while open_
  // is still true, which would place these again.
  profileDropdown_.setBounds(0, 0, 0, 0);
  modeDropdown_.setBounds(0, 0, 0, 0);
  nameField_.setBounds(0, 0, 0, 0);
  cc14Popup_.setBounds(0, 0, 0, 0);
  // Comes after the panel's own setBounds, because resized calls layoutPortButton, which can give
  // the button a size again.
  usePortButton_.setBounds(0, 0, 0, 0);
}

void ControllersPanel::layoutHeader()
{
  if (!open_)
    return;
  // The warning strip pushes the header down by 22.
  const float s = warningShown_ ? 22.0f : 0.0f;
  if (selectedDevice_.empty())
  {
    profileDropdown_.setBounds(0, 0, 0, 0);
    modeDropdown_.setBounds(0, 0, 0, 0);
    nameField_.setBounds(0, 0, 0, 0);
    return;
  }
  profileDropdown_.setBounds(172, 12 + s, 180, 22);
  // The mode row moves below the name field when that is active: its top is 38 or 64, and with the
  // warning 60 or 86.
  float y = 38;
  if (nameFieldActive_)
  {
    nameField_.setBounds(216, 38 + s, 220, 22);
    y = 64;
  }
  if (!modes_.empty())
    modeDropdown_.setBounds(216, y + s, 220, 22);
  else
    modeDropdown_.setBounds(0, 0, 0, 0);
}

void ControllersPanel::layoutPortButton()
{
  if (warningShown_ && !suggestedPort_.empty())
    usePortButton_.setBounds(std::trunc(width() - 150 - 12), 3, 150, 16);
  else
    usePortButton_.setBounds(0, 0, 0, 0);
}

void ControllersPanel::onProfileSelected(int index)
{
  // Item 0 is "Default", reported as an empty name; item 2 is profiles_[1].
  const bool listed = index >= 1 && index <= static_cast<int>(profiles_.size());
  activeProfile_ = listed ? profiles_[static_cast<std::size_t>(index - 1)] : std::string();
  if (onSelectProfile)
    onSelectProfile(selectedDevice_, activeProfile_);
  redraw();
}

void ControllersPanel::onModeSelected(int index)
{
  // Modes have no extra first item, so the index is used directly and one outside the list is
  // ignored.
  if (index < 0 || index >= static_cast<int>(modes_.size()))
    return;
  activeMode_ = modes_[static_cast<std::size_t>(index)].id;
  if (onSelectMode)
    onSelectMode(selectedDevice_, activeMode_);
  redraw();
}

void ControllersPanel::onCC14Edited(const std::string& paramId, bool cc14, int channel, int msb, int lsb)
{
  if (onSetCC14)
    onSetCC14(selectedDevice_, paramId, cc14, channel, msb, lsb);
}

void ControllersPanel::onArcRingEdited(int ring, const std::string& paramId, bool hold)
{
  // The device id is fixed because this popup edits only the arc, whatever is selected.
  if (onSetArcRing)
    onSetArcRing("monome-arc", ring, paramId, hold);
}

void ControllersPanel::onNameCommitted(const std::string& text)
{
  // The field is closed before the callbacks run, so a setModes call made from one lays out the
  // header without the name row.
  nameFieldActive_ = false;
  nameField_.setVisible(false);
  if (!text.empty())
  {
    // An empty text just closes the field. Renaming also needs an active profile, so "Default"
    // cannot be renamed.
    if (nameFieldPurpose_ == kNameSaveAs && onSaveProfileAs)
      onSaveProfileAs(selectedDevice_, text);
    else if (nameFieldPurpose_ == kNameRename && !activeProfile_.empty() && onRenameProfile)
      onRenameProfile(selectedDevice_, activeProfile_, text);
  }
  layoutHeader();
  redraw();
}

void ControllersPanel::onNameCancelled()
{
  nameFieldActive_ = false;
  nameField_.setVisible(false);
  layoutHeader();
  redraw();
}

void ControllersPanel::onUsePortClicked()
{
  // The port may have been cleared since the button was last shown, so it is checked again here.
  if (onOpenPort && !suggestedPort_.empty())
    onOpenPort(suggestedPort_);
}

void ControllersPanel::hideCC14Popup()
{
  cc14Popup_.setVisible(false);
  cc14Popup_.setOnTop(false);
  cc14Popup_.setBounds(0, 0, 0, 0);
  redraw();
}
}  // namespace TessaloomUI
