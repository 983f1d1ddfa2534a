// What the layer cards share: each layer's colour, and a layer number as an index of the per-layer arrays.
#pragma once

#include "ui/controls/ControlLook.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace TessaloomUI
{
inline constexpr uint32_t kLayerColours[2] = {kColourAccent, kColourLayer2};

// Layer 0 or 1, whatever the number: the editor keeps two entries per layer-wide setting.
inline std::size_t slot(int layer) { return static_cast<std::size_t>(std::clamp(layer, 0, 1)); }
}  // namespace TessaloomUI
