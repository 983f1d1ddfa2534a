// Placement rules every card layout shares: whole-unit bounds, empty bounds, knob cells, and control widths
// that keep their texts readable below the default size.
#pragma once

#include "platform/visage/Frame.h"

#include <initializer_list>

namespace TessaloomUI
{
class Toggle;

// Bounds with every value truncated toward zero; null is skipped.
void place(visage::Frame* frame, float x, float y, float w, float h);
// Bounds (0, 0, 0, 0); null is skipped.
void collapse(visage::Frame* frame);
// A control in a cell with knob size k: full cell width, knob plus label and value lines, centred vertically.
visage::Bounds knobCellBounds(float s, float k, float x, float y, float w, float h);
void layoutKnobCell(visage::Frame* control, float s, float k, float x, float y, float w, float h);
// A control's width below the default size (text scale under 1): its designed width, widened where its texts
// (each given `padding`) would not fit even at the readable size.
float widthForText(float textScale, float designed, std::initializer_list<const char*> texts, float size, bool numbers,
                   float padding);
// Below the default size: the designed width, or the width its texts need when that is more. At and above it,
// the designed width.
float widthToFit(float textScale, float designed, float needed);
// The same for a toggle and the width its caption needs; a missing toggle keeps the designed width.
float widthToFit(float textScale, float designed, const Toggle* toggle);
}  // namespace TessaloomUI
