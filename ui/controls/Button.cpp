// The push button's press handling and its three looks with the transport icons.
#include "ui/controls/Button.h"

#include "ui/controls/ControlLook.h"

#include <algorithm>
#include <cmath>

namespace TessaloomUI
{
namespace
{
// Handles presses of a push button and paints it in one of three looks. A press runs the click
// callback at mouse-down; the release only clears the pressed state. draw() chooses the look
// afresh at each paint from the head count and transportLook, then veils the result when the
// button is disabled. The transport look ends in drawIcon(), which lays its shapes out on a small
// grid about the middle of the frame, so the icons grow with the button. Painting reads the fields
// as they stand, so a changed field shows at the next paint.
constexpr uint32_t kVeil = 0x80302A23;  // the editor background at half alpha
constexpr uint32_t kPlainFace = 0xFFEFE8DA;
constexpr uint32_t kLitFace = 0xFFD47A3E;
// Same red, green and blue as kLitFace at alpha 60 of 255, about 24 %, so a pressed plain button
// leans towards its lit colour.
constexpr uint32_t kPressedTint = 0x3CD47A3E;
constexpr float kPi = 3.14159265f;

// The head-count look: its caption's left edge, and its dots' spacing and radius, the first dot's centre this far
// from the right edge.
constexpr float kHeadsCaptionX = 6.0f;
constexpr float kFirstDotFromRight = 31.0f;
constexpr float kDotSpacing = 8.0f;
constexpr float kDotRadius = 2.4f;
// The least space between the caption and the first dot.
constexpr float kHeadsCaptionGap = 4.0f;

// Icon drawing in grid units about the frame's centre.
struct IconGrid
{
  // One scale u serves both axes, so a shape keeps its proportions in a frame that is not square.
  float cx, cy, u;
  float x(float gx) const { return cx + gx * u; }
  float y(float gy) const { return cy + gy * u; }
  void moveTo(visage::Path& p, float gx, float gy) const { p.moveTo(x(gx), y(gy)); }
  void lineTo(visage::Path& p, float gx, float gy) const { p.lineTo(x(gx), y(gy)); }
  void arcTo(visage::Path& p, float r, bool clockwise, float gx, float gy) const
  {
    // The radius needs the same scale as the end point; unscaled, the corners would stop fitting
    // their lines as the button changes size.
    p.arcTo(r * u, r * u, 0, false, clockwise, x(gx), y(gy));
  }
  // The angle is in radians, and as y grows downwards a growing angle turns clockwise on screen.
  visage::Point polar(float r, float angle) const
  {
    return {cx + r * std::cos(angle) * u, cy + r * std::sin(angle) * u};
  }
};

uint32_t iconColour(int32_t kind, bool lit)
{
  switch (kind)
  {
    case Button::kIconPlay: return lit ? 0xFFFFFFFF : 0xFF5F5B57;
    case Button::kIconRecord: return lit ? 0xFFFFFFFF : 0xFFE03030;
    case Button::kIconStop: return lit ? 0xFFFFFFFF : 0xFF6B5E48;
    default: return lit ? 0xFFB65E45 : 0xFF6B5E48;
  }
}

visage::Path openFolderPath(const IconGrid& g)
{
  visage::Path p;
  g.moveTo(p, -6, 2);
  g.lineTo(p, -4.5f, -0.9f);
  g.arcTo(p, 2, true, -2.76f, -2);
  g.lineTo(p, 8, -2);
  g.arcTo(p, 2, true, 9.94f, 0.5f);
  g.lineTo(p, 8.4f, 6.5f);
  g.arcTo(p, 2, true, 6.45f, 8);
  g.lineTo(p, -8, 8);
  g.arcTo(p, 2, true, -10, 6);
  g.lineTo(p, -10, -7);
  g.arcTo(p, 2, true, -8, -9);
  g.lineTo(p, -4.1f, -9);
  g.arcTo(p, 2, true, -2.41f, -8.1f);
  g.lineTo(p, -1.6f, -6.9f);
  g.arcTo(p, 2, false, 0.07f, -6);
  g.lineTo(p, 6, -6);
  g.arcTo(p, 2, true, 8, -4);
  // Ends on a corner point the outline has already passed, so the stroked folder looks joined
  // without close().
  g.lineTo(p, 8, -2);
  return p;
}

visage::Path gearPath(const IconGrid& g)
{
  constexpr float R = 10.5f, Rt = 10.29f, Ri = 7.8f;
  constexpr float a = 0.23038347f, b = 0.36861357f;
  visage::Path p;
  for (int k = 0; k < 6; ++k)
  {
    // Tooth centres lie 60 degrees apart. Each pass draws the tooth's tip from c - a to c + a,
    // then the valley about c + 30 degrees, and the next pass continues from the valley's end.
    const float c = static_cast<float>(k) * kPi / 3;
    if (k == 0)
    {
      const visage::Point start = g.polar(Ri, c - b);
      p.moveTo(start.x, start.y);
    }
    const visage::Point c1 = g.polar(R, c - b), e1 = g.polar(Rt, c - a);
    p.quadraticTo(c1.x, c1.y, e1.x, e1.y);
    const visage::Point e2 = g.polar(Rt, c + a);
    p.arcTo(R * g.u, R * g.u, 0, false, true, e2.x, e2.y);
    const visage::Point c3 = g.polar(R, c + b), e3 = g.polar(Ri, c + kPi / 6 - a);
    p.quadraticTo(c3.x, c3.y, e3.x, e3.y);
    const visage::Point e4 = g.polar(Ri, c + kPi / 6 + a);
    p.arcTo(Ri * g.u, Ri * g.u, 0, false, true, e4.x, e4.y);
  }
  p.close();
  return p;
}

visage::Path stopSquarePath(const IconGrid& g)
{
  visage::Path p;
  g.moveTo(p, -7, -5);
  // Start and end differ by exactly the radius, 2 units, on both axes, which makes each corner a
  // quarter circle.
  g.arcTo(p, 2, true, -5, -7);
  g.lineTo(p, 5, -7);
  g.arcTo(p, 2, true, 7, -5);
  g.lineTo(p, 7, 5);
  g.arcTo(p, 2, true, 5, 7);
  g.lineTo(p, -5, 7);
  g.arcTo(p, 2, true, -7, 5);
  p.close();
  return p;
}
}  // namespace

Button::Button() : Frame("Button") {}

Button::~Button() = default;

void Button::setHeadCount(int count, uint32_t colour)
{
  // Clamped before the comparison, so 7 when 3 dots already show counts as no change. The result
  // is at least 1, so the first call always differs from the initial 0, and the button cannot
  // leave the head-count look afterwards.
  count = std::clamp(count, 1, 3);
  if (count == headCount_ && colour == accent_)
    return;
  headCount_ = count;
  accent_ = colour;
  redraw();
}

void Button::mouseDown(const visage::MouseEvent&)
{
  if (!enabled)
    return;
  // Set before the callback, so isPressed() is already true for code the callback runs.
  pressed_ = true;
  if (onClick_)
    onClick_();
  redraw();
}

void Button::mouseUp(const visage::MouseEvent&)
{
  // Not guarded by enabled: a button that its own callback disables must still come up again.
  pressed_ = false;
  redraw();
}

void Button::draw(visage::Canvas& canvas)
{
  // A head count takes precedence over transportLook.
  if (headCount_ >= 1)
    drawHeadCount(canvas);
  else if (transportLook)
    drawTransport(canvas);
  else
    drawPlain(canvas);
  if (!enabled)
  {
    // Drawn last, so it fades the face, icon and text of whichever look was painted.
    canvas.setColour(kVeil);
    canvas.roundedRectangle(0, 0, width(), height(), 6);
  }
}

float Button::widthForHeadCount(float textScale)
{
  const visage::Font font(scaledTextSize(textScale, 9), visage::fonts::Lato_Regular_ttf);
  // Adds up from left to right: a caption 28 wide gives 6 + 28 + 4 + 31 + 2.4 = 71.4. The first
  // dot's centre is then at 40.4 and its left edge at 38, 4 past the caption's end.
  return kHeadsCaptionX + std::ceil(font.stringWidth("HEADS")) + kHeadsCaptionGap + kFirstDotFromRight + kDotRadius;
}

void Button::drawHeadCount(visage::Canvas& canvas)
{
  const float w = width(), h = height();
  drawBevelBox(canvas, 0, 0, w, h, kColourPaper, pressed_);
  canvas.setColour(kColourText);
  // The caption's and the caret's boxes grow with their text.
  const float r = textRowScale(canvas.textScale(), 9);
  canvas.text("HEADS", labelFont(canvas, 9), visage::Justification::Left, kHeadsCaptionX, 0, 34 * r, h);
  for (int i = 0; i < 3; ++i)
  {
    // Centres fall 31, 23 and 15 from the right edge, so the dots keep their place beside the
    // caret however wide the button is.
    const float cx = w - kFirstDotFromRight + kDotSpacing * static_cast<float>(i), cy = h / 2;
    canvas.setColour(i < headCount_ ? accent_ : kColourInk);
    canvas.circle(cx, cy, kDotRadius);
    if (i >= headCount_)
    {
      // A smaller disc in the box's paper colour hollows the ink dot into a ring 0.8 wide.
      canvas.setColour(kColourPaper);
      canvas.circle(cx, cy, 1.6f);
    }
  }
  canvas.setColour(kColourInk);
  // The box is 8 * r wide and starts 4 * r left of its middle, so the caret stays centred 6 from
  // the right edge at any text scale.
  canvas.text("\xE2\x96\xBE", labelFont(canvas, 9), visage::Justification::Centre, w - 6 - 4 * r, 0, 8 * r, h);
}

void Button::drawTransport(visage::Canvas& canvas)
{
  const float w = width(), h = height();
  // Only these three kinds get a face and border; the folder and gear are drawn straight on what
  // lies behind.
  if (iconKind == kIconPlay || iconKind == kIconRecord || iconKind == kIconStop)
  {
    uint32_t face = 0x08FFFFFF;
    if (lit)
      face = iconKind == kIconPlay ? 0xFF1E9730 : 0xFFB61A12;
    else if (iconKind == kIconStop)
      face = 0x0E000000;
    canvas.setColour(face);
    canvas.roundedRectangle(0, 0, w, h, 4);
    canvas.setColour(lit ? 0x4EFFFFFFu : 0x586B5E48u);
    canvas.roundedRectangleBorder(0, 0, w, h, 4, 1);
  }
  if (pressed_)
  {
    canvas.setColour(0x0A000000);
    canvas.rectangle(0, 0, w, h);
  }
  drawIcon(canvas);
}

void Button::drawPlain(visage::Canvas& canvas)
{
  const float w = width(), h = height();
  // The lit face is flat and ignores pressed_, so pressing a lit button changes nothing in its
  // look.
  if (lit)
  {
    canvas.setColour(kLitFace);
    canvas.roundedRectangle(0, 0, w, h, 6);
  }
  else
  {
    drawBevelBox(canvas, 0, 0, w, h, kPlainFace, pressed_);
    if (pressed_)
    {
      canvas.setColour(kPressedTint);
      canvas.roundedRectangle(0, 0, w, h, 6);
    }
  }
  if (!label.empty())
  {
    canvas.setColour(lit ? 0xFFFFFFFFu : kColourInk);
    canvas.text(label, fittedNumberFont(canvas, 9, label, w), visage::Justification::Centre, 0, 0, w, h);
  }
}

void Button::drawIcon(visage::Canvas& canvas)
{
  const float w = width(), h = height();
  // 12 grid units span 38 % of the shorter side: a 40 by 24 frame gives u = 24 * 0.38 / 12 = 0.76.
  const IconGrid g{w / 2, h / 2, std::min(w, h) * 0.38f / 12};
  visage::StrokeStyle stroke;
  // Lines are 2 grid units thick but at least 0.75, which takes over once the shorter side is
  // below about 12.
  stroke.width = std::max(2 * g.u, 0.75f);
  stroke.miterLimit = 4;
  canvas.setColour(iconColour(iconKind, lit));
  switch (iconKind)
  {
    case kIconPlay: canvas.triangle(g.x(-6), g.y(-9), g.x(8), g.y(0), g.x(-6), g.y(9)); break;
    case kIconStop: canvas.fill(stopSquarePath(g)); break;
    case kIconRecord: canvas.circle(g.cx, g.cy, (lit ? 6.5f : 6.0f) * g.u); break;
    case kIconOpen: canvas.stroke(openFolderPath(g), stroke); break;
    case kIconGear:
      canvas.stroke(gearPath(g), stroke);
      canvas.ring(g.cx, g.cy, 3 * g.u, stroke.width);
      break;
    default: break;
  }
}
}  // namespace TessaloomUI
