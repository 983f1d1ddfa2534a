// Cross-modulation bus drawing.
#include "ui/controls/XModBus.h"

#include "ui/controls/ControlLook.h"

#include <algorithm>
#include <cmath>

namespace TessaloomUI
{
// Picks the direction of the bus, decides whether its particles move, and paints both. The owner
// feeds amount and levels through setLevels, which requests a redraw; draw then asks runsForward
// and particlesRun again and advances phase_ itself, so particle speed follows the number of
// draws. With the direction left to the levels, equal levels count as backward.
bool XModBus::runsForward() const
{
  if (directionMode == 0)
    return true;
  if (directionMode == 2)
    return false;
  return forwardLevel > backwardLevel;
}

bool XModBus::particlesRun() const { return (runsForward() ? forwardLevel : backwardLevel) > 0.02f && amount > 0.02f; }

void XModBus::setLevels(float newAmount, float forward, float backward)
{
  // Taken before the fields change: when the particles have just stopped, one more redraw is
  // needed to clear them from the bus.
  const bool ran = particlesRun();
  const bool moved = amount != newAmount;
  amount = newAmount;
  forwardLevel = forward;
  backwardLevel = backward;
  if (moved || ran || particlesRun())
    redraw();
}

void XModBus::draw(visage::Canvas& canvas)
{
  const float w = width(), h = height();
  const float c = h / 2.0f;
  const float thickness = amount * 5.0f + 1.0f;
  canvas.setColour(
    visage::colour::withAlpha(0xD4A44A, static_cast<uint32_t>(std::min(amount * 191.0f + 64.0f, 255.0f))));
  canvas.rectangle(0, c - thickness / 2.0f, w, thickness);

  canvas.setColour(kColourAccent);
  canvas.circle(-1.0f + 3.0f, c, 3.0f);
  canvas.setColour(kColourLayer2);
  canvas.circle(w - 11.0f + 3.0f, c, 3.0f);

  const bool forward = runsForward();
  if (particlesRun())
  {
    const float radius = (amount * 3.0f + 4.0f) / 2.0f;
    canvas.setColour(0xC8EAC26C);
    for (int k = 0; k < 4; ++k)
    {
      // Keeps the four particles a quarter lap apart within 0..1: with phase_ at 0.9, k = 2 gives
      // 1.4, which wraps to 0.4.
      double p = phase_ + 0.25 * k;
      p -= std::floor(p);
      const float x = static_cast<float>(forward ? p : 1.0 - p) * w - 4.0f;
      // The given position is the corner of the particle's bounding box.
      canvas.circle(x + radius, c - 2.0f + radius, radius);
    }
    phase_ = std::fmod(phase_ + 0.02, 1.0);
  }

  canvas.setColour(kColourAmber);
  canvas.circle(amount * w, c, 5.0f);
  canvas.setColour(0xFFA07820);
  canvas.ring(amount * w, c, 5.0f - 0.75f, 1.5f);
}
}  // namespace TessaloomUI
