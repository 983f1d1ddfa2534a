// The plug-in's side of the editor's controllers panel: its callbacks into the controller store, the binding
// engine and the device modes, and what it shows of the connected devices and the ports.
#pragma once

#include "core/DisplaySnapshot.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

class TessaloomV2;

namespace TessaloomUI
{
class ControllersPanel;

// UI thread; lives as long as the editor whose panel it serves.
class ControllersPanelHost
{
public:
  // panel: the open editor's controllers panel, null when it has none.
  ControllersPanelHost(TessaloomV2& plug, ControllersPanel* panel) : plug_(plug), panel_(panel) {}

  // Opening: installs the panel's callbacks and the controller operations' view of the panel. Nothing happens
  // while the editor has no controllers panel.
  void install();
  // Closing: the controller operations no longer reach the panel.
  void uninstall();
  // Idle tick: the device list, the OXI E16's mode and, while open, its ring-feedback port warning.
  void feed(const DisplaySnapshot::Controllers& shown);

private:
  void installBindingEdits();
  void installDeviceChoice();
  void installProfiles();
  void installControllerView();
  void refreshProfiles(const std::string& device);
  void refreshModes(const std::string& device);

  TessaloomV2& plug_;
  ControllersPanel* panel_;
  // The last port open failed; when the OXI status was last built (ms, 0 to build it at the next tick).
  bool outputPortFailed_ = false;
  int64_t oxiStatusTime_ = 0;
  // Arc, OXI E16, Twister and Faderfox as the device list last showed them; empty before the first tick.
  using DevicePresence = std::array<bool, 4>;
  std::optional<DevicePresence> listedPresence_;
};
}  // namespace TessaloomUI
