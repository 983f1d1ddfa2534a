// The momentary button's press, flash and look.
#include "ui/controls/MomentaryButton.h"

#include "ui/controls/ControlLook.h"

namespace TessaloomUI
{
namespace
{
// Runs the press callback at mouse-down and shows a flash whose state is derived from the clock,
// not stored. A press sets flashUntil, isFlashing() compares it with the clock, and tick() must
// keep being called for the picture to follow.
constexpr uint32_t kMomentaryIdleFace = 0xFFDDD4C4;
}  // namespace

MomentaryButton::MomentaryButton() : Frame("MomentaryButton") {}

MomentaryButton::~MomentaryButton() = default;

void MomentaryButton::setLabel(std::string text)
{
  label_ = std::move(text);
  redraw();
}

void MomentaryButton::mouseDown(const visage::MouseEvent&)
{
  if (disabled)
    return;
  flashSettled = false;
  // The flash is set up before the callback, which therefore already sees isFlashing() true. A
  // press at 10.0 s flashes until 10.22 s, and another press restarts the full time.
  flashUntil = clock_() + kFlashSeconds;
  if (onPress_)
    onPress_();
  redraw();
}

void MomentaryButton::tick()
{
  if (isFlashing())
    redraw();
  else if (!flashSettled)
  {
    flashSettled = true;
    redraw();
  }
}

void MomentaryButton::draw(visage::Canvas& canvas)
{
  const float w = width(), h = height();
  const bool flashing = isFlashing();
  const uint32_t alpha = disabled ? 0x66 : 0xFF;  // trunc(0.4 x 255) while disabled
  if (bevelLook)
  {
    drawBevelBox(canvas, 0, 0, w, h, colour, flashing);
    if (disabled)
    {
      // drawBevelBox() is given no alpha, so the disabled look comes from a veil on top.
      canvas.setColour(kColourDisabledVeil);
      canvas.roundedRectangle(0, 0, w, h, 3);
    }
  }
  else
  {
    canvas.setColour(visage::colour::withAlpha(flashing ? colour : kMomentaryIdleFace, alpha));
    canvas.roundedRectangle(0, 0, w, h, 3);
  }
  const bool lightCaption = flashing || bevelLook;
  canvas.setColour(visage::colour::withAlpha(lightCaption ? 0xFFFFFFFFu : kColourText, alpha));
  canvas.text(label_, monoFont ? numberFont(canvas, 9) : labelFont(canvas, 10), visage::Justification::Centre, 0, 0, w,
              h);
}
}  // namespace TessaloomUI
