// Preset strip: zones, hover, drawing of arrows, name box and icons.
#include "ui/panels/PresetStrip.h"

#include "platform/visage/Path.h"
#include "ui/controls/ControlLook.h"

#include <algorithm>
#include <cmath>

namespace TessaloomUI
{
// Shows the current preset on a strip and turns presses into callbacks. The geometry functions
// place the name box and the two icons for both drawing and hit testing, so the two stay in step
// when the width changes. A pointer move becomes a zone, the zone sets the hover flags, and a
// change of flags requests the redraw in which draw() picks its colours. A press changes no state
// here; it runs the callback the owner installed.
PresetStrip::PresetStrip() { redraw(); }
PresetStrip::~PresetStrip() = default;

void PresetStrip::setPresetName(std::string name)
{
  // The label is also refreshed from an idle tick, so an unchanged name returns early instead of
  // redrawing the strip each time. Assigning the public field directly would skip the redraw.
  if (presetName == name)
    return;
  presetName = std::move(name);
  redraw();
}

void PresetStrip::setModified(bool value)
{
  if (modified == value)
    return;
  modified = value;
  redraw();
}

std::string PresetStrip::shownName() const { return modified ? presetName + " *" : presetName; }

// The icons follow the right edge until the width falls to 212; below that the floor holds them
// clear of the name box. Width 300 gives revert 276, save 252 and a box from 68 to 244.
float PresetStrip::revertX(float w) { return std::max(w - 24, 188.0f); }
float PresetStrip::saveX(float w) { return revertX(w) - 24; }
// With the icons at their floor, 164 - 76 is 88, so the minimum of 92 applies and the box ends at
// 160, 4 short of the save icon.
float PresetStrip::nameWidth(float w) { return std::max(saveX(w) - 76, 92.0f); }

PresetStrip::Zone PresetStrip::zoneAt(float x) const
{
  const float r = revertX(width()), s = saveX(width()), n = nameWidth(width());
  // The margin left of the first arrow button counts as Previous, and the gap between the buttons,
  // from 34 to 37, belongs to Next.
  if (x < 34)
    return Zone::Previous;
  if (x < 60)
    return Zone::Next;
  if (x >= r && x < r + 20)
    return Zone::Revert;
  if (x >= s && x < s + 20)
    return Zone::Save;
  if (x >= 68 && x < 68 + n)
    return Zone::Name;
  return Zone::None;
}

void PresetStrip::mouseDown(const visage::MouseEvent& e)
{
  // Stays null for a press between zones. The callback itself is tested as well, because calling
  // an empty std::function throws.
  const std::function<void()>* callback = nullptr;
  switch (zoneAt(e.x()))
  {
    case Zone::Previous: callback = &onPrevious; break;
    case Zone::Next: callback = &onNext; break;
    case Zone::Revert: callback = &onRevert; break;
    case Zone::Save: callback = &onSave; break;
    case Zone::Name: callback = &onOpenMenu; break;
    case Zone::None: break;
  }
  if (callback != nullptr && *callback)
    (*callback)();
}

void PresetStrip::mouseMove(const visage::MouseEvent& e)
{
  const Zone z = zoneAt(e.x());
  const bool prev = z == Zone::Previous, next = z == Zone::Next, revert = z == Zone::Revert, save = z == Zone::Save,
             name = z == Zone::Name;
  if (prev == prevHover && next == nextHover && revert == revertHover && save == saveHover && name == nameHover)
    return;
  prevHover = prev;
  nextHover = next;
  revertHover = revert;
  saveHover = save;
  nameHover = name;
  redraw();
}

void PresetStrip::mouseExit(const visage::MouseEvent&)
{
  prevHover = nextHover = saveHover = revertHover = nameHover = false;
  redraw();
}

void PresetStrip::draw(visage::Canvas& canvas)
{
  const float w = width(), h = height();
  const float r = revertX(w), s = saveX(w), n = nameWidth(w);

  // Arrow buttons.
  for (int i = 0; i < 2; ++i)
  {
    const bool hover = i == 0 ? prevHover : nextHover;
    const float bx = i == 0 ? 14.0f : 37.0f;
    canvas.setColour(hover ? 0x12000000 : 0x08000000);
    canvas.roundedRectangle(bx, 3, 20, h - 6, 4);
    const float cx = bx + 10, cy = h / 2;
    canvas.setColour(hover ? textColor : mutedColor);
    if (i == 0)
      canvas.triangle(cx - 3, cy, cx + 3, cy - 5, cx + 3, cy + 5);
    else
      canvas.triangle(cx + 3, cy, cx - 3, cy - 5, cx - 3, cy + 5);
  }

  // The mask keeps the RGB and replaces the alpha: shadowColor 0x20000000 becomes 0x60000000. The
  // inner rectangle is inset by one, which leaves this fill showing as an outline.
  canvas.setColour(nameHover ? ((accentColor & 0x00FFFFFFu) | 0x30000000u)
                             : ((shadowColor & 0x00FFFFFFu) | 0x60000000u));
  canvas.roundedRectangle(68, 3, n, h - 6, 4);
  canvas.setColour(nameHover ? 0xFFF4EFE8 : 0xF7ECE8E2);
  canvas.roundedRectangle(69, 4, n - 2, h - 8, 3.5f);
  canvas.setColour(textColor);
  // The text area ends at n + 44, 4 before the menu marker's area, so the two never overlap.
  canvas.text(shownName(), numberFont(canvas, 10), visage::Justification::Left, 76, 0, n - 32, h);
  canvas.setColour((mutedColor & 0x00FFFFFFu) | 0xA0000000u);
  canvas.text("\xE2\x96\xBE", labelFont(canvas, 8), visage::Justification::Centre, n + 48, 0, 16, h);

  drawSaveIcon(canvas, s, h / 2 - 8, 16, saveHover ? accentColor : mutedColor);
  drawRevertIcon(canvas, r, h / 2 - 10, 20, revertHover ? accentColor : mutedColor);
}

void PresetStrip::drawSaveIcon(visage::Canvas& canvas, float x, float y, float size, uint32_t colour)
{
  // Shapes are laid out on a 24-unit grid around the centre: at size 16, u is 2/3 and e, half the
  // body's side, is 6.
  const float u = size / 24, cx = x + size / 2, cy = y + size / 2;
  visage::StrokeStyle style;
  style.width = std::max(0.75f, size / 12);
  canvas.setColour(colour);

  // Body: rounded corners except the chamfered top right.
  visage::Path body;
  const float e = 9 * u, rc = 2 * u;
  body.moveTo(cx - e + rc, cy - e);
  body.lineTo(cx + 3.2f * u, cy - e);
  body.lineTo(cx + e, cy - 3.2f * u);
  body.lineTo(cx + e, cy + e - rc);
  body.quadraticTo(cx + e, cy + e, cx + e - rc, cy + e);
  body.lineTo(cx - e + rc, cy + e);
  body.quadraticTo(cx - e, cy + e, cx - e, cy + e - rc);
  body.lineTo(cx - e, cy - e + rc);
  body.quadraticTo(cx - e, cy - e, cx - e + rc, cy - e);
  body.close();
  canvas.stroke(body, style);

  // Shutter at the top.
  visage::Path shutter;
  shutter.moveTo(cx - 5 * u, cy - e);
  shutter.lineTo(cx - 5 * u, cy - 4 * u);
  shutter.lineTo(cx + 2 * u, cy - 4 * u);
  shutter.lineTo(cx + 2 * u, cy - e);
  canvas.stroke(shutter, style);

  // Label at the bottom.
  visage::Path label;
  label.moveTo(cx - 6 * u, cy + e);
  label.lineTo(cx - 6 * u, cy + 2 * u);
  label.lineTo(cx + 6 * u, cy + 2 * u);
  label.lineTo(cx + 6 * u, cy + e);
  canvas.stroke(label, style);
}

void PresetStrip::drawRevertIcon(visage::Canvas& canvas, float x, float y, float size, uint32_t colour)
{
  const float cx = x + size / 2, cy = y + size / 2, radius = 0.3f * size;
  canvas.setColour(colour);
  constexpr int kSegments = 36;
  // About -π/2 to 3π/2, a full turn. With y growing downwards it starts at the top and runs
  // clockwise, the way the arrowhead points, in chords of about 10 degrees.
  constexpr float kStart = -1.57f, kEnd = 4.71f;
  for (int i = 0; i < kSegments; ++i)
  {
    const float a0 = kStart + (kEnd - kStart) * static_cast<float>(i) / kSegments;
    const float a1 = kStart + (kEnd - kStart) * static_cast<float>(i + 1) / kSegments;
    canvas.segment(cx + radius * std::cos(a0), cy + radius * std::sin(a0), cx + radius * std::cos(a1),
                   cy + radius * std::sin(a1), 1.5f, false);
  }
  canvas.triangle(cx - 2, cy - radius - 3, cx + 3, cy - radius, cx - 2, cy - radius + 3);
}
}  // namespace TessaloomUI
