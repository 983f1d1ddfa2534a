// The shared look: bevel box and knob arc drawn from the fixed palette.
#include "ui/controls/ControlLook.h"

#include <algorithm>
#include <cmath>

namespace TessaloomUI
{
namespace
{
constexpr int kArcSegments = 64;
constexpr float kBevelRadius = 3.0f;
}  // namespace

float scaledTextSize(float textScale, float size)
{
  return std::max(size * textScale, std::min(size, kReadableTextSize));
}

float scaledTextSize(const visage::Canvas& canvas, float size) { return scaledTextSize(canvas.textScale(), size); }

visage::Font labelFont(const visage::Canvas& canvas, float size)
{
  return visage::Font(scaledTextSize(canvas, size), visage::fonts::Lato_Regular_ttf, canvas.dpiScale());
}

visage::Font numberFont(const visage::Canvas& canvas, float size)
{
  return visage::Font(scaledTextSize(canvas, size), visage::fonts::JetBrainsMono_Regular_ttf, canvas.dpiScale());
}

namespace
{
visage::Font fitted(const visage::Canvas& canvas, float size, const visage::EmbeddedFile& file, std::string_view text,
                    float room)
{
  const float scaled = scaledTextSize(canvas, size);
  visage::Font font(scaled, file, canvas.dpiScale());
  // At the default size every text keeps the size it was designed at, pixel for pixel.
  if (canvas.textScale() == 1.0f)
    return font;
  const float width = font.stringWidth(text);
  if (width <= room)
    return font;
  // Unhinted advance widths grow in proportion to the size.
  const float floor = std::min(scaled, kReadableTextSize);
  return visage::Font(std::max(scaled * room / width, floor), file, canvas.dpiScale());
}
}  // namespace

visage::Font fittedLabelFont(const visage::Canvas& canvas, float size, std::string_view text, float room)
{
  return fitted(canvas, size, visage::fonts::Lato_Regular_ttf, text, room);
}

visage::Font fittedNumberFont(const visage::Canvas& canvas, float size, std::string_view text, float room)
{
  return fitted(canvas, size, visage::fonts::JetBrainsMono_Regular_ttf, text, room);
}

uint32_t darkenedBevelColour(uint32_t argb)
{
  const uint32_t r = visage::colour::red(argb) * 94 / 100;
  const uint32_t g = visage::colour::green(argb) * 94 / 100;
  const uint32_t b = visage::colour::blue(argb) * 94 / 100;
  return (argb & 0xFF000000u) | (r << 16) | (g << 8) | b;
}

void drawBevelBox(visage::Canvas& canvas, float x, float y, float width, float height, uint32_t colour, bool pressed)
{
  // The corner never shrinks below one device pixel, so tiny boxes still read as rounded at any scale.
  const float radius = std::max(kBevelRadius, 1.0f / canvas.dpiScale());

  canvas.setColour(0x20000000);
  canvas.roundedRectangle(x, y + 1.5f, width, height - 1.5f, radius);

  const uint32_t bottom = pressed ? 0xFFC8BCA6u : darkenedBevelColour(colour);
  canvas.setBrush(visage::Brush::vertical(colour, bottom));
  canvas.roundedRectangle(x, y, width, height - 1.5f, radius);

  canvas.setColour(0x55908672);
  canvas.roundedRectangleBorder(x + 0.4f, y + 0.4f, width - 0.8f, height - 2.3f, kBevelRadius, 0.6f);

  canvas.setColour(pressed ? 0x10000000u : 0x75FFFFFFu);
  canvas.rectangle(x + 3.0f, y + 1.0f, std::max(width - 6.0f, 0.0f), 0.65f);
}

int knobArcValueSegments(float value)
{
  if (!(value > 0.001f))
    return 0;
  // A value past the end of the range (an unclamped mapping) still ends at the end of the sweep.
  return std::clamp(static_cast<int>(std::min(value, 1.0f) * kArcSegments), 1, kArcSegments);
}

void drawKnobArc(visage::Canvas& canvas, float centreX, float centreY, float radius, float value, uint32_t trackColour,
                 uint32_t valueColour, float thickness)
{
  auto drawSegments = [&](int count)
  {
    for (int i = 0; i < count; ++i)
    {
      const float a0 = kSweepStart + (static_cast<float>(i) / kArcSegments) * kSweepAngle;
      const float a1 = kSweepStart + (static_cast<float>(i + 1) / kArcSegments) * kSweepAngle;
      canvas.segment(std::cos(a0) * radius + centreX, std::sin(a0) * radius + centreY, std::cos(a1) * radius + centreX,
                     std::sin(a1) * radius + centreY, thickness, false);
    }
  };
  canvas.setColour(trackColour);
  drawSegments(kArcSegments);
  if (const int count = knobArcValueSegments(value); count > 0)
  {
    canvas.setColour(valueColour);
    drawSegments(count);
  }
  canvas.setColour(kColourInk);
  canvas.circle(centreX, centreY, 0.12f * radius);
}
}  // namespace TessaloomUI
