// The hardware controllers window: the device list, and for the selected device its profiles, mode and binding
// table (or the arc's ring targets). It owns no controller logic: the plug-in feeds it and it reports every action
// through callbacks.
#pragma once

#include "ui/controls/Button.h"
#include "ui/controls/Dropdown.h"
#include "ui/controls/StringField.h"
#include "ui/panels/ArcSettingsPopup.h"
#include "ui/panels/CC14EditorPopup.h"
#include "ui/panels/ControllerBindingView.h"

#include "platform/visage/Frame.h"

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace TessaloomUI
{
struct PanelRect
{
  float x = 0, y = 0, width = 0, height = 0;
  bool contains(float px, float py) const
  {
    return width > 0 && px >= x && py >= y && px < x + width && py < y + height;
  }
  bool operator==(const PanelRect&) const = default;
};

class ControllersPanel : public visage::Frame
{
public:
  enum CellDragKind : int32_t
  {
    kDragNone = 0,
    kDragChannel = 1,
    kDragController = 2,
  };
  enum NameFieldPurpose : int32_t
  {
    kNameSaveAs = 0,
    kNameRename = 1,
  };

  struct BindingRow
  {
    std::string paramId;
    bool bound = false;
    PanelRect param, channel, controller, learn, reset, type;
  };
  struct DeviceHitZone
  {
    PanelRect rect;
    std::string deviceId;
  };

  static constexpr float kDefaultWidth = 660.0f;
  static constexpr float kDefaultHeight = 420.0f;

  ControllersPanel();
  ~ControllersPanel() override;

  // Callbacks installed by the plug-in when the editor opens (UI thread); an unset one is skipped.
  std::function<void(const std::string& device, const std::string& paramId)> onLearn;
  std::function<void(const std::string& device, const std::string& paramId, const BindingSource& source)> onSetSource;
  std::function<void(const std::string& device, const std::string& paramId)> onResetBinding;
  std::function<void(const std::string& device)> onResetAll;
  std::function<void(const std::string& device)> onSelectDevice;
  std::function<void(const std::string& device, const std::string& name)> onSelectProfile;
  std::function<void(const std::string& device, const std::string& name)> onSaveProfileAs;
  std::function<void(const std::string& device, const std::string& name)> onDeleteProfile;
  std::function<void(const std::string& device, const std::string& oldName, const std::string& newName)>
    onRenameProfile;
  std::function<void(const std::string& device, const std::string& modeId)> onSelectMode;
  std::function<void(const std::string& device, const std::string& paramId, bool cc14, int channel, int msbCC,
                     int lsbCC)>
    onSetCC14;
  std::function<void(const std::string& device, int ring, const std::string& paramId, bool hold)> onSetArcRing;
  std::function<void(const std::string& port)> onOpenPort;

  // Feeding, by the plug-in on the UI thread.
  void setDeviceList(std::vector<ControllerDeviceEntry> entries);
  void setBindings(const std::string& device, const std::vector<ControllerBinding>& list);
  void setRingFeedbackWarning(bool show, const std::string& port, bool openFailed);
  void setBindableParams(std::vector<std::string> ids) { bindableParams_ = std::move(ids); }
  // Profile names are data: shown and handed back through the callbacks, never used for anything else here.
  void setProfiles(std::vector<std::string> names, std::string active);
  void setModes(std::vector<ModeInfo> list, std::string active);
  // Follows the mode the device reports, without a callback; ids no mode carries are ignored.
  void followDeviceMode(const std::string& modeId);
  // The learn started from the panel finished (or was abandoned).
  void clearLearnParam();
  void setRemoteActive(bool active);

  // Opening and closing, driven by the editor.
  void open();
  void close();
  bool isOpen() const { return open_; }
  void layoutHeader();
  void layoutPortButton();
  void rebuildProfileDropdown();
  void rebuildModeDropdown();

  // A wheel edit over a channel or controller cell is held until its gesture ends (the pointer leaves the cell, a
  // press, closing) and reported once; the editor may also end it, from its idle tick for example.
  void commitPendingWheelEdit();

  // State, for the editor and tests.
  const std::vector<ControllerDeviceEntry>& devices() const { return devices_; }
  const std::string& selectedDevice() const { return selectedDevice_; }
  const std::unordered_map<std::string, ControllerBinding>& bindings() const { return bindings_; }
  const std::vector<std::string>& bindableParams() const { return bindableParams_; }
  const std::string& learnParam() const { return learnParam_; }
  const std::vector<BindingRow>& rows() const { return rows_; }
  const std::vector<DeviceHitZone>& deviceHitZones() const { return deviceHitZones_; }
  const std::vector<std::string>& profiles() const { return profiles_; }
  const std::string& activeProfile() const { return activeProfile_; }
  const std::vector<ModeInfo>& modes() const { return modes_; }
  const std::string& activeMode() const { return activeMode_; }
  bool nameFieldActive() const { return nameFieldActive_; }
  int32_t dragKind() const { return dragKind_; }
  int32_t dragValue() const { return dragValue_; }
  float scrollOffset() const { return scrollOffset_; }
  float maxScroll() const { return maxScroll_; }
  const PanelRect& resetAllRect() const { return resetAllRect_; }
  const PanelRect& saveAsRect() const { return saveAsRect_; }
  Dropdown& profileDropdown() { return profileDropdown_; }
  Dropdown& modeDropdown() { return modeDropdown_; }
  StringField& nameField() { return nameField_; }
  CC14EditorPopup& cc14Popup() { return cc14Popup_; }
  ArcSettingsPopup& arcPopup() { return arcPopup_; }
  Button& usePortButton() { return usePortButton_; }

  void draw(visage::Canvas& canvas) override;
  void resized() override { layoutPortButton(); }
  void mouseDown(const visage::MouseEvent& e) override;
  void mouseUp(const visage::MouseEvent& e) override;
  void mouseDrag(const visage::MouseEvent& e) override;
  void mouseMove(const visage::MouseEvent& e) override;
  void mouseExit(const visage::MouseEvent& e) override;
  bool mouseWheel(const visage::MouseEvent& e) override;

private:
  struct PendingWheelEdit
  {
    int32_t kind = kDragNone;
    std::string paramId;
    int32_t startValue = 0;
    int32_t value = 0;
    PanelRect cell;
  };

  void onProfileSelected(int index);
  void onModeSelected(int index);
  void onCC14Edited(const std::string& paramId, bool cc14, int channel, int msb, int lsb);
  void onArcRingEdited(int ring, const std::string& paramId, bool hold);
  void onNameCommitted(const std::string& text);
  void onNameCancelled();
  void onUsePortClicked();
  void hideCC14Popup();
  void reportCellValue(const std::string& paramId, int32_t kind, int32_t value);
  // Value shown in a channel or controller cell: the source's, or the drag or pending wheel value of that cell.
  int32_t shownCellValue(const std::string& paramId, int32_t kind, int32_t sourceValue, bool& live) const;

  void drawDeviceList(visage::Canvas& canvas, float s);
  float drawHeader(visage::Canvas& canvas, float s);
  void drawTable(visage::Canvas& canvas, float y);
  void drawBoundRow(visage::Canvas& canvas, const ControllerBinding& b, int index, float rowY);
  void drawUnboundRow(visage::Canvas& canvas, const std::string& paramId, int index, float rowY);
  // Press handlers of mouseDown's zones; each is true when the press hit its zone and is dealt with.
  bool pressDevice(float x, float y);
  bool pressHeaderButton(float x, float y);
  bool pressRowCell(const BindingRow& r, float x, float y);
  void openCC14Popup(const BindingRow& r, const ControllerBinding& b, const CCSource* cc);

  int32_t dragKind_ = kDragNone;
  std::string dragParamId_;
  float dragStartY_ = 0.0f;
  int32_t dragStartValue_ = 0;
  int32_t dragValue_ = 0;
  float scrollOffset_ = 0.0f;
  float maxScroll_ = 0.0f;
  float deviceListRight_ = 172.0f;
  bool open_ = false;
  std::vector<ControllerDeviceEntry> devices_;
  std::string selectedDevice_;
  std::unordered_map<std::string, ControllerBinding> bindings_;
  std::vector<std::string> bindableParams_;
  std::string learnParam_;
  std::vector<BindingRow> rows_;
  std::vector<DeviceHitZone> deviceHitZones_;
  PanelRect resetAllRect_, saveAsRect_, deleteRect_;
  Dropdown profileDropdown_;
  Dropdown modeDropdown_;
  StringField nameField_;
  CC14EditorPopup cc14Popup_;
  ArcSettingsPopup arcPopup_;
  Button usePortButton_;
  std::vector<std::string> profiles_;
  std::string activeProfile_;
  bool nameFieldActive_ = false;
  int32_t nameFieldPurpose_ = kNameSaveAs;
  std::vector<ModeInfo> modes_;
  std::string activeMode_;
  bool remoteActive_ = false;
  bool warningShown_ = false;
  std::string suggestedPort_;
  bool portOpenFailed_ = false;
  PendingWheelEdit wheelEdit_;
};
}  // namespace TessaloomUI
