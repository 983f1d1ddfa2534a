// The editor's table that binds controls to parameters, and the routing rules of layer parameters.
#pragma once

#include "params/EParams.h"

#include <cstdint>

namespace TessaloomUI
{
class Knob;
class Slider;
class Toggle;
class Dropdown;
class ToggleSwitch;
class SegmentedControl;

// One bound control. Exactly one control pointer is set. rel is the layer-1 index of a layer parameter (the role
// routing and refreshes recognise), else the parameter itself; min and max only normalise when the parameter is
// missing.
struct ParamBinding
{
  int32_t param = -1;
  int32_t rel = -1;
  float min = 0.0f;
  float max = 1.0f;
  Knob* knob = nullptr;
  Slider* slider = nullptr;
  Toggle* toggle = nullptr;
  Dropdown* dropdown = nullptr;
  ToggleSwitch* toggleSwitch = nullptr;
  SegmentedControl* segmented = nullptr;
};

// Layer parameters that follow the selected layer: Position, Pan, the trigger and loop block, Play, Freeze,
// Ratio, Overlap and Root Note.
constexpr bool isLayerScopedParam(int32_t rel)
{
  switch (rel)
  {
    case 0:
    case 7:
    case 22:
    case 23:
    case 24:
    case 25:
    case 26:
    case 30:
    case 31:
    case 32:
    case 33:
    case 34:
    case 35:
    case 36:
    case 71: return true;
    default: return false;
  }
}
}  // namespace TessaloomUI
