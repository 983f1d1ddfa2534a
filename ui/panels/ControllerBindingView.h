// The controllers panel's view of controller bindings and devices: plain records the plug-in fills from the
// controller library, so the editor never links that library; a binding's source is the library's plain record.
#pragma once

#include "controllers/kelvaro/BindingSource.h"

#include <cstdint>
#include <string>

namespace TessaloomUI
{
// The sources are the controller library's own records (a header of plain types).
using kelvaro::ArcRingSource;
using kelvaro::BindingSource;
using kelvaro::CCSource;
using kelvaro::EncoderSource;

struct ControllerBinding
{
  BindingSource source{ArcRingSource{}};
  std::string param;  // stable parameter string id
  bool cc14 = false;  // 14-bit resolution
  int32_t lsbCC = -1;  // -1: none given (a 14-bit binding then takes the MSB number + 32)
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
