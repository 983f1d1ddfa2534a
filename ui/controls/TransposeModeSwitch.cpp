// The transpose-mode switch's segment choice and look.
#include "ui/controls/TransposeModeSwitch.h"

#include "ui/controls/ControlLook.h"

#include <algorithm>
#include <cmath>

namespace TessaloomUI
{
// Splits its width into three equal segments, turns a press into the mode of the segment under it,
// and draws the segment whose index equals the current mode as chosen.
TransposeModeSwitch::TransposeModeSwitch() : Frame("TransposeModeSwitch") {}

TransposeModeSwitch::~TransposeModeSwitch() = default;

const char* TransposeModeSwitch::caption(Mode mode)
{
  switch (mode)
  {
    case Mode::Pitch: return "PITCH";
    case Mode::Both: return "BOTH";
    default: return "FMT";
  }
}

void TransposeModeSwitch::mouseDown(const visage::MouseEvent& e)
{
  // Out-of-range and NaN positions land on the nearest end segment.
  const float t = std::trunc(e.x() / (width() / 3));
  // With a width of 90, a press at x = 65 gives 65 / 30 = 2.17, cut to 2, so Both. NaN is tested
  // first because clamp lets it through and casting it to int is undefined.
  const int segment = std::isnan(t) ? 0 : static_cast<int>(std::clamp(t, 0.0f, 2.0f));
  const Mode next = static_cast<Mode>(segment);
  // Pressing the segment already chosen neither reports nor repaints.
  if (next == mode)
    return;
  mode = next;
  if (onChange)
    onChange(mode);
  redraw();
}

void TransposeModeSwitch::draw(visage::Canvas& canvas)
{
  const float s = width() / 3, h = height();
  for (int i = 0; i < 3; ++i)
  {
    const bool chosen = static_cast<int>(mode) == i;
    const float x = static_cast<float>(i) * s;
    drawBevelBox(canvas, x, 0, s - 1, h, chosen ? 0xFF363631u : 0xFFDBD0BAu, false);
    canvas.setColour(chosen ? kColourPaper : kColourText);
    const char* const text = caption(static_cast<Mode>(i));
    canvas.text(text, fittedLabelFont(canvas, 9, text, s), visage::Justification::Centre, x, 0, s, h - 1);
  }
}
}  // namespace TessaloomUI
