// Placement rules the card layouts share: truncated places, knob cells and widths that fit their texts.
#include "ui/editor/layout/LayoutRules.h"

#include "ui/controls/ControlLook.h"
#include "ui/controls/Dropdown.h"
#include "ui/controls/Knob.h"
#include "ui/controls/SegmentedControl.h"
#include "ui/controls/Slider.h"
#include "ui/controls/Toggle.h"
#include "ui/controls/ToggleSwitch.h"
#include "ui/editor/TessaloomEditor.h"

#include <algorithm>
#include <cmath>

namespace TessaloomUI
{
// Turns computed card geometry into frame bounds and decides how wide a control must be once its
// text is drawn small. The free functions hold the rules; the editor's methods of the same names
// only put the current textScale() in front of the arguments. A knob cell gets its rectangle from
// knobCellBounds and then passes through place, which cuts it to whole units. Nothing is
// remembered between calls.
void place(visage::Frame* frame, float x, float y, float w, float h)
{
  if (frame != nullptr)
    frame->setBounds(std::trunc(x), std::trunc(y), std::trunc(w), std::trunc(h));
}

float widthForText(float textScale, float designed, std::initializer_list<const char*> texts, float size, bool numbers,
                   float padding)
{
  // At and above the default size the designed widths hold their texts.
  if (textScale >= 1.0f)
    return designed;
  // The measured size is capped at kReadableTextSize, so a label designed larger is given room for
  // that size and no more.
  const visage::Font font(std::min(scaledTextSize(textScale, size), kReadableTextSize),
                          numbers ? visage::fonts::JetBrainsMono_Regular_ttf : visage::fonts::Lato_Regular_ttf);
  float needed = 0.0f;
  // The widest text decides, and an empty list leaves the designed width. Rounding up matters
  // because place truncates: 40.2 of text plus 8 of padding gives 49, where a plain 48.2 would be
  // cut to 48.
  for (const char* text : texts)
    needed = std::max(needed, std::ceil(font.stringWidth(text) + padding));
  return std::max(designed, needed);
}

float widthToFit(float textScale, float designed, float needed)
{
  return textScale >= 1.0f ? designed : std::max(designed, needed);
}

float widthToFit(float textScale, float designed, const Toggle* toggle)
{
  return toggle != nullptr ? widthToFit(textScale, designed, toggle->widthForCaption(textScale)) : designed;
}

float TessaloomEditor::widthForText(float designed, std::initializer_list<const char*> texts, float size, bool numbers,
                                    float padding) const
{
  return TessaloomUI::widthForText(textScale(), designed, texts, size, numbers, padding);
}

float TessaloomEditor::widthToFit(float designed, float needed) const
{
  return TessaloomUI::widthToFit(textScale(), designed, needed);
}

float TessaloomEditor::widthToFit(float designed, const Toggle* toggle) const
{
  return TessaloomUI::widthToFit(textScale(), designed, toggle);
}

void collapse(visage::Frame* frame)
{
  if (frame != nullptr)
    frame->setBounds(0.0f, 0.0f, 0.0f, 0.0f);
}

visage::Bounds knobCellBounds(float s, float k, float x, float y, float w, float h)
{
  // The label and value lines are 14 s each; the second is derived from the font scale, hence its own form.
  const float line = 14.0f * s;
  const float valueLine = (14.0f * s / 14.0f) * 14.0f;
  // With s = 1, k = 40 and h = 100 the cell is 14 + 40 + 14 + 3 = 71 high and starts 14.5 below y.
  // Where h is smaller than that sum, the cell takes h and starts at y.
  const float ch = std::min(line + k + valueLine + 3.0f * s, h);
  return {x, y + (h - ch) / 2.0f, std::max(w, 0.0f), std::max(ch, 0.0f)};
}

void layoutKnobCell(visage::Frame* control, float s, float k, float x, float y, float w, float h)
{
  const visage::Bounds cell = knobCellBounds(s, k, x, y, w, h);
  place(control, cell.x, cell.y, cell.width, cell.height);
}

}  // namespace TessaloomUI
