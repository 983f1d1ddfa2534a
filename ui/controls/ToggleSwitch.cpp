// The sliding switch's click handling and look.
#include "ui/controls/ToggleSwitch.h"

#include "ui/controls/ControlLook.h"

namespace TessaloomUI
{
// Flips the on state on each press, reports the new state through the callback and repaints the
// knob, track and label from the same fields.
ToggleSwitch::ToggleSwitch() : Frame("ToggleSwitch") {}

ToggleSwitch::~ToggleSwitch() = default;

void ToggleSwitch::setLabel(std::string text)
{
  label_ = std::move(text);
  redraw();
}

void ToggleSwitch::mouseDown(const visage::MouseEvent&)
{
  on = !on;
  if (onToggle_)
    onToggle_(on);
  redraw();
}

void ToggleSwitch::draw(visage::Canvas& canvas)
{
  const float w = width(), h = height();
  const float ty = (h - 16) / 2;
  canvas.setColour(on ? 0xFF95490Fu : 0xFFC0BCB6u);
  canvas.roundedRectangle(0, ty, 28, 16, 8);
  // The knob's centre sits at 2 + 6 = 8 when off and 14 + 6 = 20 when on, leaving 2 units to
  // either end of the 28-wide track.
  const float k = on ? 14.0f : 2.0f;
  canvas.setColour(0x28000000);
  canvas.circle(k - 0.5f + 6.5f, ty + 2.5f + 6.5f, 6.5f);
  canvas.setColour(0xFFFFFFFF);
  canvas.circle(k + 6, ty + 2 + 6, 6);
  if (!label_.empty())
  {
    canvas.setColour(on ? kColourAccent : kColourInk);
    canvas.text(label_, fittedNumberFont(canvas, 9, label_, w - 34), visage::Justification::Left, 34, 0, w - 34, h);
  }
}
}  // namespace TessaloomUI
