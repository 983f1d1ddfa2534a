// The on/off control's looks, icons and click.
#include "ui/controls/Toggle.h"

#include "ui/controls/ControlLook.h"

#include <algorithm>
#include <cmath>

namespace TessaloomUI
{
Toggle::~Toggle() = default;

void Toggle::setLabel(std::string text)
{
  label = std::move(text);
  iconKind = 0;
  redraw();
}

void Toggle::mouseDown(const visage::MouseEvent& e)
{
  if (disabled)
    return;
  const bool next = splitLook ? e.x() >= width() * 0.5f : !on;
  if (next == on)
    return;
  on = next;
  if (onToggle_)
    onToggle_(on);
  redraw();
}

void Toggle::drawIcon(visage::Canvas& canvas, uint32_t colour) const
{
  const float w = width(), h = height();
  const float u = std::min(w, h) * 0.38f / 12.0f;
  const float cx = w / 2.0f, cy = h / 2.0f;
  auto at = [&](float px, float py) { return visage::Point{cx + px * u, cy + py * u}; };
  visage::StrokeStyle style;
  style.width = std::max(2.0f * u, 0.75f);
  style.miterLimit = 4.0f;
  style.cap = visage::StrokeStyle::Cap::Round;
  style.join = visage::StrokeStyle::Join::Round;
  canvas.setColour(colour);
  visage::Path a, b;
  if (iconKind == 1)
  {
    auto link = [&](visage::Path& p, float sign) {
      const visage::Point s = at(-2 * sign, 1 * sign), p1 = at(5.54f * sign, 1.54f * sign),
                          p2 = at(8.54f * sign, -1.46f * sign), p3 = at(1.47f * sign, -8.53f * sign),
                          p4 = at(-0.25f * sign, -6.82f * sign);
      p.moveTo(s.x, s.y);
      p.arcTo(5 * u, 5 * u, 0, false, false, p1.x, p1.y);
      p.lineTo(p2.x, p2.y);
      p.arcTo(5 * u, 5 * u, 0, false, false, p3.x, p3.y);
      p.lineTo(p4.x, p4.y);
    };
    link(a, 1.0f);
    link(b, -1.0f);
  }
  else
  {
    const visage::Point top = at(0, -10), centre = at(0, 0), s = at(6.4f, -5.4f), e = at(-6.37f, -5.36f);
    a.moveTo(top.x, top.y);
    a.lineTo(centre.x, centre.y);
    b.moveTo(s.x, s.y);
    b.arcTo(9 * u, 9 * u, 0, true, true, e.x, e.y);
  }
  canvas.stroke(a, style);
  canvas.stroke(b, style);
}

void Toggle::draw(visage::Canvas& canvas)
{
  const float w = width(), h = height();
  if (checkboxLook)
  {
    drawBevelBox(canvas, 0, 0, w, h, on ? 0xFFE2D6BEu : 0xFFF0E8D7u, false);
    const uint32_t box = on ? onColour : kColourInk;
    canvas.setColour(box);
    canvas.roundedRectangleBorder(8.0f, h / 2.0f - 4.0f, 8.0f, 8.0f, 1.5f, 0.8f);
    if (on)
    {
      canvas.segment(9.5f, h / 2.0f, 11.5f, h / 2.0f + 2.0f, 1.2f, true);
      canvas.segment(11.5f, h / 2.0f + 2.0f, 15.0f, h / 2.0f - 2.0f, 1.2f, true);
    }
    canvas.setColour(kColourText);
    canvas.text(label, labelFont(canvas, 10.0f), visage::Justification::Left, 24.0f, 0.0f, w - 30.0f, h - 1.0f);
    return;
  }
  if (splitLook)
  {
    const float c = w / 2.0f;
    const visage::Font font = labelFont(canvas, 8.0f);
    for (int d = 0; d < 2; ++d)
    {
      const bool chosen = (d == 1) == on;
      const float x = static_cast<float>(d) * c;
      drawBevelBox(canvas, x, 0, c - 1.0f, h, chosen ? 0xFF363631u : 0xFFDBD0BAu, false);
      uint32_t colour = chosen ? 0xFFF1EADBu : 0xFF30281Fu;
      if (disabled)
        colour = visage::colour::withAlpha(colour, 0x66);
      canvas.setColour(colour);
      canvas.text(d == 0 ? "FREE" : "SYNC", font, visage::Justification::Centre, x, 0.0f, c, h - 1.0f);
    }
    return;
  }

  if (glow > 0.01f)
  {
    canvas.setColour(visage::colour::withAlpha(0xB65E45, static_cast<uint32_t>(std::min(glow, 1.0f) * 200.0f)));
    canvas.roundedRectangleBorder(-1.5f, -1.5f, w + 3.0f, h + 3.0f, 4.5f, 2.0f);
  }
  if (lookVariant == 3)
  {
    canvas.setColour(on ? 0xFF30281Fu : 0xFFDDD4C4u);
    canvas.roundedRectangle(0, 0, w, h, 3.0f);
    if (on)
    {
      canvas.setColour(onColour);
      canvas.circle(11.0f, h / 2.0f, 3.0f);
    }
    else
    {
      canvas.setColour(0xFF6B5E48);
      canvas.ring(11.0f, h / 2.0f, 2.5f, 1.0f);
    }
    if (!label.empty())
    {
      std::string upper = label;
      for (char& ch : upper)
        if (ch >= 'a' && ch <= 'z')
          ch = static_cast<char>(ch - 'a' + 'A');
      canvas.setColour(on ? 0xFFFFFFFFu : 0xFF30281Fu);
      canvas.text(upper, labelFont(canvas, 10.0f), visage::Justification::Left, 18.0f, 0.0f, w - 22.0f, h);
    }
    return;
  }
  if (lookVariant == 1 && on)
  {
    canvas.setColour(visage::colour::withAlpha(onColour, 0x4D));
    canvas.roundedRectangle(0, 0, w, h, 6.0f);
    canvas.setColour(onColour);
    canvas.roundedRectangleBorder(0, 0, w, h, 6.0f, 1.5f);
  }
  else if (lookVariant != 2 && on)
  {
    canvas.setColour(disabled ? 0x0D95490Fu : 0x2195490Fu);
    canvas.roundedRectangle(0, 0, w, h, 3.0f);
    canvas.setColour(disabled ? 0x6695490Fu : 0xFF95490Fu);
    canvas.roundedRectangleBorder(0, 0, w, h, 3.0f, 1.0f);
  }
  else if (lookVariant != 2)
  {
    canvas.setColour(disabled ? 0x66ECE8E2u : kColourField);
    canvas.roundedRectangle(0, 0, w, h, 3.0f);
    canvas.setColour(disabled ? 0x06000000u : 0x10000000u);
    canvas.roundedRectangle(-1.0f, 1.0f, w + 2.0f, h + 1.0f, 4.0f);
  }

  uint32_t foreground = 0;
  if (lookVariant == 2)
    foreground = on ? 0xFFB65E45u : 0xFF3A3028u;
  else if (lookVariant == 1 && on)
    foreground = 0xFFFFFFFFu;
  else
    foreground = on ? 0xFFB65E45u : 0xFF6B5E48u;
  if (disabled)
    foreground = visage::colour::withAlpha(foreground, static_cast<uint32_t>(std::floor(
                                                           static_cast<float>(visage::colour::alpha(foreground)) * 0.4f)));
  if (iconKind == 1 || iconKind == 2)
    drawIcon(canvas, foreground);
  else if (!label.empty())
  {
    canvas.setColour(foreground);
    canvas.text(label, numberFont(canvas, 9.0f), visage::Justification::Centre, 0.0f, 0.0f, w, h);
  }
}
} // namespace TessaloomUI
