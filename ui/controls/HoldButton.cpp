// The hold button's press and release timing, flash and look.
#include "ui/controls/HoldButton.h"

#include "ui/controls/ControlLook.h"

#include <algorithm>

namespace TessaloomUI
{
namespace
{
// Times a press and runs onHold on release if it lasted kHoldSeconds. mouseDown() stores the
// start, mouseUp() decides and starts the flash, and tick() must keep being called for the bar to
// grow and the flash to end.
constexpr uint32_t kIdleFace = 0xFFEFE8DA;
constexpr float kBarWidth = 3.0f;
}  // namespace

HoldButton::HoldButton() : Frame("HoldButton") {}

HoldButton::~HoldButton() = default;

double HoldButton::holdProgress() const
{
  if (!held_)
    return 0.0;
  return std::clamp((clock_() - pressTime_) / kHoldSeconds, 0.0, 1.0);
}

void HoldButton::mouseDown(const visage::MouseEvent&)
{
  if (disabled)
    return;
  held_ = true;
  pressTime_ = clock_();
  redraw();
}

void HoldButton::mouseUp(const visage::MouseEvent&)
{
  // Ignores a release whose press was refused because the button was disabled.
  if (!held_)
    return;
  held_ = false;
  // A hold that began while enabled is still released when the owner disabled the button meanwhile.
  const double now = clock_();
  if (now - pressTime_ >= kHoldSeconds)
  {
    flashSettled = false;
    // The flash counts from the release, taken before onHold runs, so a slow callback uses up part
    // of it.
    flashUntil = now + kFlashSeconds;
    if (onHold)
      onHold();
  }
  redraw();
}

void HoldButton::tick()
{
  if (held_ || isFlashing())
    redraw();
  else if (!flashSettled)
  {
    // Marked settled so that later ticks stop redrawing.
    flashSettled = true;
    redraw();
  }
}

void HoldButton::draw(visage::Canvas& canvas)
{
  const float w = width(), h = height();
  const bool flashing = isFlashing();
  drawBevelBox(canvas, 0, 0, w, h, flashing ? colour : kIdleFace, held_);
  if (disabled)
  {
    canvas.setColour(kColourDisabledVeil);
    canvas.roundedRectangle(0, 0, w, h, 3);
  }
  canvas.setColour(visage::colour::withAlpha(flashing ? 0xFFFFFFFFu : kColourText, disabled ? 0x66u : 0xFFu));
  canvas.text(label, labelFont(canvas, 10), visage::Justification::Centre, 0, 0, w, h);
  if (held_)
  {
    const float p = static_cast<float>(holdProgress());
    canvas.setColour(colour);
    // Grows from the bottom: at p 0.25 it covers the lowest quarter.
    canvas.rectangle(w - kBarWidth, (1 - p) * h, kBarWidth, p * h);
  }
}
}  // namespace TessaloomUI
