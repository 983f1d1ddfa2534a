// The toggle's click handling and its looks.
#include "ui/controls/Toggle.h"

#include "ui/controls/ControlLook.h"

#include <algorithm>
#include <cmath>

namespace TessaloomUI
{
namespace
{
// Switches a boolean on a press and draws it in one of several looks. draw tries the checkbox look
// first, then the split one, and otherwise leaves the choice to lookVariant; widthForCaption
// follows the same order, so a measured width belongs to the look that is drawn. mouseDown changes
// the state, tells the owner and then asks for a redraw. The drawing code only reads the fields.
uint32_t dimmed(uint32_t argb) { return visage::colour::withAlpha(argb, visage::colour::alpha(argb) * 4 / 10); }

std::string asciiUpper(std::string text)
{
  // Only a to z change; the bytes of multi-byte UTF-8 characters lie outside that range and pass
  // through intact.
  for (char& c : text)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  return text;
}
}  // namespace

Toggle::Toggle() : Frame("Toggle") {}

Toggle::~Toggle() = default;

void Toggle::setLabel(std::string text)
{
  label_ = std::move(text);
  // An icon is drawn in place of the caption, so a new label has to drop it to be seen.
  iconKind = kIconNone;
  redraw();
}

// The constants added here must match the text rooms in the draw methods: the checkbox look gives
// its caption w - 30, so a caption measuring 41.2 rounds up to 42 and asks for 72. Change one side
// and captions shrink or leave a gap.
float Toggle::widthForCaption(float textScale) const
{
  const auto width = [textScale](float size, bool numbers, const std::string& text)
  {
    const visage::Font font(std::min(scaledTextSize(textScale, size), kReadableTextSize),
                            numbers ? visage::fonts::JetBrainsMono_Regular_ttf : visage::fonts::Lato_Regular_ttf);
    return std::ceil(font.stringWidth(text));
  };
  // The rooms each look's draw step leaves its caption.
  if (checkboxLook)
    return width(10.0f, false, label_) + 30.0f;
  // Each word keeps 2 px of its half clear on either side.
  if (splitLook)
    return 2.0f * (std::max(width(8.0f, false, "FREE"), width(8.0f, false, "SYNC")) + 4.0f);
  // Measured in capitals because drawVariant draws this look's label that way, and capitals are
  // usually wider.
  if (lookVariant == kIndicatorLight)
    return label_.empty() ? 0.0f : width(10.0f, false, asciiUpper(label_)) + 22.0f;
  // Icons scale with the control's own size, so they ask for no caption width.
  if (iconKind == kIconLink || iconKind == kIconPower)
    return 0.0f;
  return width(9.0f, true, label_);
}

void Toggle::mouseDown(const visage::MouseEvent& e)
{
  if (disabled)
    return;
  // In the split look the press position chooses the state: at width 100, x = 50 or more means on
  // and less means off. Pressing the half already chosen changes nothing and does not call the
  // owner.
  const bool next = splitLook ? e.x() >= width() * 0.5f : !on;
  if (next == on)
    return;
  // Stored before the callback, so an owner that reads the field there sees the new state.
  on = next;
  if (onToggle_)
    onToggle_(on);
  redraw();
}

void Toggle::draw(visage::Canvas& canvas)
{
  if (checkboxLook)
    drawCheckbox(canvas);
  else if (splitLook)
    drawSplit(canvas);
  else
    drawVariant(canvas);
}

void Toggle::drawCheckbox(visage::Canvas& canvas)
{
  const float w = width(), h = height();
  drawBevelBox(canvas, 0, 0, w, h, on ? 0xFFE2D6BEu : 0xFFF0E8D7u, false);
  const uint32_t mark = on ? onColour : kColourInk;
  canvas.setColour(mark);
  canvas.roundedRectangleBorder(8, h / 2 - 4, 8, 8, 1.5f, 0.8f);
  if (on)
  {
    canvas.segment(9.5f, h / 2, 11.5f, h / 2 + 2, 1.2f, true);
    canvas.segment(11.5f, h / 2 + 2, 15, h / 2 - 2, 1.2f, true);
  }
  canvas.setColour(kColourText);
  canvas.text(label_, fittedLabelFont(canvas, 10, label_, w - 30), visage::Justification::Left, 24, 0, w - 30, h - 1);
}

void Toggle::drawSplit(visage::Canvas& canvas)
{
  const float w = width(), h = height();
  const float c = w / 2;
  const char* const words[2] = {"FREE", "SYNC"};
  for (int d = 0; d < 2; ++d)
  {
    // Off picks word 0, FREE, and on picks word 1, SYNC, so exactly one half is dark.
    const bool chosen = (d == 1) == on;
    const float x = static_cast<float>(d) * c;
    drawBevelBox(canvas, x, 0, c - 1, h, chosen ? 0xFF363631u : 0xFFDBD0BAu, false);
    const uint32_t ink = chosen ? kColourPaper : kColourText;
    canvas.setColour(disabled ? visage::colour::withAlpha(ink, 0x66) : ink);
    canvas.text(words[d], fittedLabelFont(canvas, 8, words[d], c), visage::Justification::Centre, x, 0, c, h - 1);
  }
}

void Toggle::drawVariant(visage::Canvas& canvas)
{
  const float w = width(), h = height();
  if (glow > 0.01f)
  {
    // Glow is capped at 1, giving alpha 200; a glow of 0.5 gives 100. The border starts 1.5 px
    // outside the control's bounds.
    const auto alpha = static_cast<uint32_t>(std::min(glow, 1.0f) * 200);
    canvas.setColour(visage::colour::withAlpha(0xB65E45, alpha));
    canvas.roundedRectangleBorder(-1.5f, -1.5f, w + 3, h + 3, 4.5f, 2);
  }
  if (lookVariant == kIndicatorLight)
  {
    canvas.setColour(on ? kColourText : 0xFFDDD4C4u);
    canvas.roundedRectangle(0, 0, w, h, 3);
    if (on)
    {
      canvas.setColour(onColour);
      canvas.circle(11, h / 2, 3);
    }
    else
    {
      canvas.setColour(kColourInk);
      canvas.ring(11, h / 2, 3, 1);
    }
    if (!label_.empty())
    {
      canvas.setColour(on ? 0xFFFFFFFFu : kColourText);
      const std::string shown = asciiUpper(label_);
      canvas.text(shown, fittedLabelFont(canvas, 10, shown, w - 22), visage::Justification::Left, 18, 0, w - 22, h);
    }
    return;
  }

  // The pill and the tint have a background of their own only while on; switched off, both fall
  // through to the plain field. The text-only look gets no background in either state.
  if (lookVariant == kOutlinedPill && on)
  {
    canvas.setColour(visage::colour::withAlpha(onColour, 0x4D));
    canvas.roundedRectangle(0, 0, w, h, 6);
    canvas.setColour(onColour);
    canvas.roundedRectangleBorder(0, 0, w, h, 6, 1.5f);
  }
  else if (lookVariant == kTinted && on)
  {
    canvas.setColour(disabled ? 0x0D95490Fu : 0x2195490Fu);
    canvas.roundedRectangle(0, 0, w, h, 3);
    canvas.setColour(disabled ? 0x6695490Fu : 0xFF95490Fu);
    canvas.roundedRectangleBorder(0, 0, w, h, 3, 1);
  }
  else if (lookVariant != kTextOnly)
  {
    canvas.setColour(disabled ? 0x66ECE8E2u : kColourField);
    canvas.roundedRectangle(0, 0, w, h, 3);
    canvas.setColour(disabled ? 0x06000000u : 0x10000000u);
    canvas.roundedRectangle(-1, 1, w + 2, h + 1, 4);
  }

  uint32_t ink = on ? kColourAccent : kColourInk;
  if (lookVariant == kTextOnly)
    ink = on ? kColourAccent : 0xFF3A3028u;
  else if (lookVariant == kOutlinedPill && on)
    ink = 0xFFFFFFFF;
  // Dimming comes last so that it applies to whichever ink was chosen: an alpha of 255 becomes 255
  // * 4 / 10 = 102.
  if (disabled)
    ink = dimmed(ink);

  if (iconKind == kIconLink || iconKind == kIconPower)
    drawIcon(canvas, ink);
  else if (!label_.empty())
  {
    canvas.setColour(ink);
    canvas.text(label_, fittedNumberFont(canvas, 9, label_, w), visage::Justification::Centre, 0, 0, w, h);
  }
}

void Toggle::drawIcon(visage::Canvas& canvas, uint32_t colour)
{
  const float w = width(), h = height();
  // Icon points are given in units from the centre, and 12 units span 0.38 of the shorter side: at
  // 24 px a unit is 0.76 px, so a point at -10 lies 7.6 px above the middle.
  const float u = std::min(w, h) * 0.38f / 12, cx = w / 2, cy = h / 2;
  auto px = [&](float gx) { return cx + gx * u; };
  auto py = [&](float gy) { return cy + gy * u; };
  visage::StrokeStyle stroke;
  // Lines are two units wide but at least 0.75 px, which takes over once the shorter side drops
  // below about 12 px.
  stroke.width = std::max(2 * u, 0.75f);
  stroke.miterLimit = 4;
  canvas.setColour(colour);
  visage::Path a, b;
  if (iconKind == kIconLink)
  {
    // The second link is the first turned half a turn about the centre, its coordinates negated
    // apart from rounding; a change to one needs the same in the other.
    a.moveTo(px(-2), py(1));
    a.arcTo(5 * u, 5 * u, 0, false, false, px(5.54f), py(1.54f));
    a.lineTo(px(8.54f), py(-1.46f));
    a.arcTo(5 * u, 5 * u, 0, false, false, px(1.47f), py(-8.53f));
    a.lineTo(px(-0.25f), py(-6.82f));
    b.moveTo(px(2), py(-1));
    b.arcTo(5 * u, 5 * u, 0, false, false, px(-5.54f), py(-1.54f));
    b.lineTo(px(-8.54f), py(1.46f));
    b.arcTo(5 * u, 5 * u, 0, false, false, px(-1.47f), py(8.53f));
    b.lineTo(px(0.24f), py(6.82f));
  }
  else
  {
    // A stem from the top to the centre, then an arc whose two ends leave a gap at the top for the
    // stem to pass through.
    a.moveTo(px(0), py(-10));
    a.lineTo(px(0), py(0));
    b.moveTo(px(6.4f), py(-5.4f));
    b.arcTo(9 * u, 9 * u, 0, true, true, px(-6.37f), py(-5.36f));
  }
  canvas.stroke(a, stroke);
  canvas.stroke(b, stroke);
}
}  // namespace TessaloomUI
