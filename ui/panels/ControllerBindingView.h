// The controllers panel's view of controller bindings and devices: plain records the plug-in fills from the
// controller library, so the editor never depends on that library.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace TessaloomUI
{
// Rings 0..3 turn plainly, 4..7 turn with the arc's key held.
struct ArcRingSource
{
  int32_t ring = 0;
};

// Channel 1..16, controller number 0..127.
struct CCSource
{
  int32_t channel = 1;
  int32_t cc = 0;
};

struct EncoderSource
{
  int32_t bank = 0;
  int32_t index = 0;
};

// Same alternatives in the same order as the controller library's binding source.
using BindingSource = std::variant<ArcRingSource, CCSource, EncoderSource>;

struct ControllerBinding
{
  BindingSource source{ArcRingSource{}};
  std::string param;  // stable parameter string id
  bool cc14 = false;  // 14-bit resolution
  int32_t lsbCC = -1;  // -1: none
  // One of the device's own default bindings (drawn muted); the plug-in decides it from the device's default list.
  bool isDefault = false;
};

struct ControllerDeviceEntry
{
  std::string id;  // "monome-arc", "oxi-e16", "midi-twister", "faderfox-uc4", "generic-midi"
  std::string label;
  bool connected = false;
};

struct ModeInfo
{
  std::string id;  // "7bit-cc", "14bit-cc", "sysex-remote"
  std::string label;
};

// Devices whose bindings are MIDI controllers the user may reset.
inline bool isMidiCCDevice(const std::string& device) { return device == "generic-midi" || device == "oxi-e16"; }
}  // namespace TessaloomUI
