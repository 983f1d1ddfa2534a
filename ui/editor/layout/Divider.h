// The hairline rule the page layouts draw between groups of controls.
#pragma once

#include "platform/visage/Geometry.h"

namespace TessaloomUI
{
inline visage::Bounds divider(float x, float y, float w) { return {x, y, w, 0.65f}; }
}  // namespace TessaloomUI
