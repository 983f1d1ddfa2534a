// The slider's value model, mouse gestures and its three looks.
#include "ui/controls/Slider.h"

#include "ui/controls/ControlLook.h"

#include <algorithm>
#include <cmath>

namespace TessaloomUI
{
namespace
{
// Maps a value to a place on a track and back, and paints the result as a horizontal slider, a
// vertical slider or a fader. Mouse events go through setFromMouse, which turns the pointer into a
// track position, then into a value that is stored, reported and redrawn; normalizedValue goes the
// other way for drawing. Both directions take the track's geometry from the same helpers, so the
// thumb lands under the pointer. The drawing methods share drawGroove and drawThumb, and paint the
// thumb after the track so that it lies on top.
constexpr float kEndLabelMargin = 28.0f;
constexpr float kTrackEndInset = 8.0f;
constexpr float kTitleRowHeight = 12.0f;
constexpr float kDefaultTolerance = 0.0001f;
constexpr uint32_t kGroove = 0xFF35332D;
constexpr uint32_t kGrooveShadow = 0x0E000000;
constexpr uint32_t kGrooveHighlight = 0x1CFFFFFF;
constexpr uint32_t kFill = 0xEB2C1E16;
constexpr uint32_t kThumbTop = 0xFF484A49;
constexpr uint32_t kThumbBottom = 0xFF292B2C;
constexpr uint32_t kThumbShadow = 0x30000000;
constexpr uint32_t kCapShadow = 0x26000000;
constexpr uint32_t kThumbTopLine = 0x20FFFFFF;
constexpr uint32_t kThumbBottomLine = 0x18000000;
constexpr uint32_t kGrip = 0x80121316;
constexpr uint32_t kIndex = 0xBFFFFFFF;
constexpr uint32_t kMinorTick = 0x606B5E48;

// Filled by position in the braces of the drawThumb calls, so reordering or inserting a field
// silently shifts the numbers in each of them. cx and cy are the centre, not a corner.
struct Thumb
{
  float cx, cy, width, height, radius;
  float shadowOffsetX, shadowOffsetY, shadowSoftness;
  uint32_t shadowColour;
  float gripWidth, gripHeight, indexWidth, indexHeight;
};

void drawThumb(visage::Canvas& canvas, const Thumb& t)
{
  const float x = t.cx - t.width / 2, y = t.cy - t.height / 2;
  // The shadow grows by its softness and blurs over the same width, so it reads as a soft drop below the thumb.
  const float s = t.shadowSoftness;
  canvas.setColour(t.shadowColour);
  canvas.roundedRectangleShadow(x + t.shadowOffsetX - s / 2, y + t.shadowOffsetY - s / 2, t.width + s, t.height + s,
                                t.radius + s / 2, s);
  canvas.setBrush(visage::Brush::vertical(kThumbTop, kThumbBottom));
  canvas.roundedRectangle(x, y, t.width, t.height, t.radius);
  canvas.setColour(kThumbTopLine);
  canvas.rectangle(x + 1, y + 1, std::max(t.width - 2, 0.0f), 1);
  canvas.setColour(kThumbBottomLine);
  canvas.rectangle(x + 1, y + t.height - 2, std::max(t.width - 2, 0.0f), 1);
  canvas.setColour(kGrip);
  canvas.rectangle(t.cx - t.gripWidth / 2, t.cy - t.gripHeight / 2, t.gripWidth, t.gripHeight);
  // The index goes on after the grip and covers it where they meet; in the horizontal look the two
  // form a cross.
  canvas.setColour(kIndex);
  canvas.rectangle(t.cx - t.indexWidth / 2, t.cy - t.indexHeight / 2, t.indexWidth, t.indexHeight);
}

// thickness repeats whichever of width and height runs across the track; half of it as the corner
// radius makes the ends round.
void drawGroove(visage::Canvas& canvas, float x, float y, float width, float height, float thickness)
{
  canvas.setColour(kGrooveShadow);
  canvas.roundedRectangle(x - 1, y + 1, width + 2, height + 1, thickness / 2 + 1);
  canvas.setColour(kGroove);
  canvas.roundedRectangle(x, y, width, height, thickness / 2);
}

// The title of the vertical looks, centred above the track.
void drawTopTitle(visage::Canvas& canvas, const std::string& title, float w)
{
  if (title.empty())
    return;
  canvas.setColour(kColourInk);
  canvas.text(title, fittedNumberFont(canvas, 9, title, w), visage::Justification::Centre, 0, 2, w,
              12 * textRowScale(canvas.textScale(), 9));
}

struct ScaleMark
{
  float value;
  const char* text;  // null for a minor tick
};
constexpr ScaleMark kMinorMarks[] = {{9, nullptr},   {3, nullptr},   {-2, nullptr},  {-7, nullptr},  {-12, nullptr},
                                     {-17, nullptr}, {-22, nullptr}, {-27, nullptr}, {-35, nullptr}, {-50, nullptr}};
// Negative values are labelled without their sign, so -5 reads "5".
constexpr ScaleMark kMajorMarks[] = {{12, "12"},  {6, "6"},    {0, "0"},    {-5, "5"},
                                     {-10, "10"}, {-15, "15"}, {-20, "20"}, {-25, "25"},
                                     {-30, "30"}, {-40, "40"}, {-60, "60"}, {-70, "\xE2\x88\x9E"}};
}  // namespace

Slider::Slider() : Frame("Slider") {}

Slider::~Slider() = default;

// A logarithm needs both ends above zero, and equal ends would make the divisor log(1) = 0. When a
// condition fails, logScale is ignored and the mapping is linear.
bool Slider::usesLogMapping() const { return logScale && minValue > 0.0f && maxValue > 0.0f && maxValue != minValue; }

// The inverse of the mapping in setFromMouse: on a log range of 20 to 20000, the value 200 gives
// log(10) / log(1000), one third. The result is not clamped, so a value outside the range puts the
// thumb off the track; in log mode the value must be positive.
float Slider::normalizedValue() const
{
  if (maxValue == minValue)
    return 0.0f;
  if (usesLogMapping())
    return std::log(value / minValue) / std::log(maxValue / minValue);
  return (value - minValue) / (maxValue - minValue);
}

float Slider::horizontalTrackStart() const
{
  // One label is enough to reserve the margin at both ends, which keeps the track centred. The
  // start is then 36 instead of 8.
  const bool labels = !leftLabel.empty() || !rightLabel.empty();
  return (labels ? kEndLabelMargin : 0.0f) + kTrackEndInset;
}

float Slider::horizontalTrackLength() const
{
  const bool labels = !leftLabel.empty() || !rightLabel.empty();
  // At width 200 this gives 184, or 128 with labels. The minimum of 1 keeps setFromMouse from
  // dividing by zero in a very narrow control.
  return std::max(width() - 2 * kTrackEndInset - 2 * (labels ? kEndLabelMargin : 0.0f), 1.0f);
}

void Slider::setValueFormatter(std::function<std::string(float)> formatter)
{
  formatter_ = std::move(formatter);
  redraw();
}

// Used by the pointer mapping and by both vertical looks; a change in one place only would
// separate the thumb from the pointer.
float Slider::verticalTrackInset() const { return kVerticalTrackInset * textRowScale(textScale(), 9); }

// Takes the pointer's absolute position, so a press moves the thumb there at once. On the vertical
// track p is flipped, because y grows downwards while the value grows upwards.
void Slider::setFromMouse(float x, float y)
{
  float p = 0.0f;
  const float inset = verticalTrackInset();
  if (orientation == 1)
    p = 1.0f - std::clamp((y - inset) / std::max(height() - 2 * inset, 1.0f), 0.0f, 1.0f);
  else
    p = std::clamp((x - horizontalTrackStart()) / horizontalTrackLength(), 0.0f, 1.0f);
  // A NaN position (a broken event) counts as the start of the track rather than poisoning the value.
  if (std::isnan(p))
    p = 0.0f;
  // Equal steps of p multiply the value in log mode: halfway along 20 to 20000 gives about 632,
  // where the linear mapping gives 10010.
  float v = usesLogMapping() ? minValue * std::pow(maxValue / minValue, p) : minValue + (maxValue - minValue) * p;
  // Rounding in pow can land just past an end. Unlike std::clamp, this pair stays defined when
  // minValue is greater than maxValue.
  v = std::max(std::min(v, maxValue), minValue);
  // Written before the report, so a callback that reads the field sees the new value. The report
  // follows each press or drag event, even when the value is the same as before.
  value = v;
  if (onValueChange_)
    onValueChange_(v);
  redraw();
}

void Slider::mouseDown(const visage::MouseEvent& e)
{
  if (!active)
    return;
  // The first press of a double click has already moved the value and reported it; the second
  // replaces that with the default. Returning before dragging_ is set keeps small movements during
  // the second press from pulling the value away again.
  if (e.repeatClickCount >= 2)
  {
    value = std::max(std::min(defaultValue, maxValue), minValue);
    if (onValueChange_)
      onValueChange_(value);
    redraw();
    return;
  }
  dragging_ = true;
  setFromMouse(e.x(), e.y());
}

void Slider::mouseDrag(const visage::MouseEvent& e)
{
  // active is checked again because the owner may switch the slider off in the middle of a drag.
  if (active && dragging_)
    setFromMouse(e.x(), e.y());
}

void Slider::mouseUp(const visage::MouseEvent&)
{
  dragging_ = false;
  // Needed although the value is unchanged: the horizontal look shows its text in the accent
  // colour while dragging_ is set.
  redraw();
}

void Slider::draw(visage::Canvas& canvas)
{
  // verticalStyle counts only when orientation is 1; other orientations take the horizontal look.
  if (orientation == 1 && verticalStyle == 1)
    drawFader(canvas);
  else if (orientation == 1)
    drawVertical(canvas);
  else
    drawHorizontal(canvas);
}

void Slider::drawHorizontal(visage::Canvas& canvas)
{
  const float w = width(), h = height();
  float thickness = std::clamp((w - 16) * 0.02f, 3.0f, 8.0f);
  if (boxed)
  {
    canvas.setColour(0x08000000);
    canvas.roundedRectangle(-1, 1, w + 2, h + 1, std::max(5.0f, 1.0f / canvas.dpiScale()));
    canvas.setColour(0x48DDD4C4);
    canvas.roundedRectangle(0, 0, w, h, 4);
    thickness = 4.0f;
  }
  const float x0 = horizontalTrackStart(), len = horizontalTrackLength();
  const float titleRow = title.empty() ? 0.0f : kTitleRowHeight;
  // With a title the unboxed track is centred in the space below the title row: at h = 40 its
  // middle is at 26. The boxed look uses a fixed offset, which puts its 4 px track at 23.5 for the
  // same height.
  const float y0 = boxed ? ((h - thickness) + 11) * 0.5f : ((h - titleRow) * 0.5f + titleRow) - thickness / 2;
  const float n = normalizedValue();
  const float thumbX = n * len + x0;

  if (!title.empty())
  {
    const float ty = boxed ? 2.0f : 0.0f;
    canvas.setColour(kColourInk);
    canvas.text(title, fittedLabelFont(canvas, 8.5f, title, 0.4f * w), visage::Justification::Left, x0, ty, 0.4f * w,
                kTitleRowHeight);
    // The formatter's result takes precedence over valueText. The conditional yields a temporary
    // string, which the reference keeps alive until the block ends.
    const std::string& shown = formatter_ ? formatter_(value) : valueText;
    canvas.setColour(dragging_ && formatter_ ? accent() : kColourInk);
    // The box ends at w - x0, so the text lines up with the right end of the track.
    canvas.text(shown, fittedNumberFont(canvas, 9, shown, 0.58f * w - x0), visage::Justification::Right, 0.42f * w, ty,
                0.58f * w - x0, kTitleRowHeight);
  }

  drawGroove(canvas, x0, y0, len, thickness, thickness);
  canvas.setColour(kGrooveHighlight);
  canvas.rectangle(x0 + 3, y0 + thickness / 2 - 0.25f, std::max(len - 6, 0.0f), 0.5f);

  if (!bipolar)
  {
    const float f = std::max(thumbX - x0, 0.0f);
    // The fill runs from the left end to the thumb's centre; half a pixel or less is not drawn.
    if (f > 0.5f)
    {
      canvas.setColour(kFill);
      canvas.roundedRectangle(x0, y0, f, thickness, thickness / 2);
    }
  }
  else
  {
    // The fill grows from the middle of the track, not from defaultValue. On a linear range of -12
    // to 12 with a 200 px track, the value 6 fills from 100 to 150.
    const float c = x0 + len / 2;
    canvas.setColour(kColourInk);
    canvas.rectangle(c - 0.5f, y0 - 4, 1, thickness + 8);
    if (std::fabs(thumbX - c) > 0.5f)
    {
      canvas.setColour(accent());
      canvas.roundedRectangle(std::min(c, thumbX), y0, std::fabs(thumbX - c), thickness, thickness / 2);
    }
  }

  const float size = std::clamp(len * 0.1f, 11.0f, 16.0f);
  const float soft = std::clamp(len * 0.02f, 2.0f, 4.0f);
  drawThumb(canvas, {thumbX, y0 + thickness / 2, size, size, std::max(size * 0.2f, 3.0f), len * 0.01f, len * 0.01f,
                     soft, kThumbShadow, 0.36f * size, 1.0f, 1.5f, 0.5f * size});

  if (!leftLabel.empty() || !rightLabel.empty())
  {
    canvas.setColour(kColourMuted);
    const visage::Font font = numberFont(canvas, 8);
    // The 28 px boxes match kEndLabelMargin, and the left one starts at kTrackEndInset, so these
    // numbers have to change together.
    canvas.text(leftLabel, font, visage::Justification::Centre, 8, y0 - 4, 28, 12);
    canvas.text(rightLabel, font, visage::Justification::Centre, x0 + len, y0 - 4, 28, 12);
  }
}

void Slider::drawVertical(visage::Canvas& canvas)
{
  const float w = width(), h = height();
  const float top = verticalTrackInset();
  const float len = std::max(h - 2 * top, 1.0f);
  // The floor of 0.25 keeps the thumb from vanishing when a scale is zero or negative.
  const float a = std::max(sizeScale * thumbScale, 0.25f);
  const float thickness =
    std::clamp(std::max(sizeScale * trackScale, 0.25f) * len * 0.02f, 3.0f, std::max(w - 8, 3.0f));
  const float x0 = w / 2 - thickness / 2;
  const float thumbY = (1 - normalizedValue()) * len + top;

  drawTopTitle(canvas, title, w);
  drawGroove(canvas, x0, top, thickness, len, thickness);
  canvas.setColour(kGrooveHighlight);
  canvas.rectangle(x0 + thickness / 2 - 0.25f, 30, 0.5f, len - 8);

  const float f = std::max(len + top - thumbY, 0.0f);
  if (f > 0.5f)
  {
    // The fill is narrower than the groove, whose edge stays visible on both sides: a 4 px groove
    // gets a 2 px fill.
    const float inset = std::min(thickness * 0.25f, 1.0f);
    canvas.setColour(kFill);
    canvas.roundedRectangle(x0 + inset, thumbY, std::max(thickness - 2 * inset, 1.0f), f,
                            std::max(thickness / 2 - inset, 1.0f));
  }

  const float widest = std::max(w - 4, 10.0f);
  // The lower bound gives way in a narrow control: at w = 12 widest is 10, so the thumb is 10 px
  // wide rather than 12. At w = 40, with a 200 px track and scale 1, it is 20.
  const float tw = std::clamp(len * 0.1f * a, std::min(widest, 12.0f), widest);
  const bool pill = thumbShape == 1;
  const float th = pill ? std::max(tw * 0.35f, 3.5f) : tw;
  const float radius = pill ? th / 2 : std::max(tw * 0.2f, 3.0f);
  drawThumb(canvas, {w / 2, thumbY, tw, th, radius, len * 0.01f, len * 0.01f, std::clamp(len * 0.02f, 2.0f, 5.0f),
                     kThumbShadow, 0.3f * tw, 1.0f, 0.15f * tw, 1.5f});

  if (!valueText.empty())
  {
    // The accent colour marks a value that differs from the default. The tolerance is absolute and
    // absorbs rounding from the mapping.
    canvas.setColour(std::fabs(value - defaultValue) < kDefaultTolerance ? kColourText : accent());
    const float r = textRowScale(canvas.textScale(), 9);
    canvas.text(valueText, fittedNumberFont(canvas, 9, valueText, w), visage::Justification::Centre, 0, h - 14 * r, w,
                12 * r);
  }
}

void Slider::drawFader(visage::Canvas& canvas)
{
  const float w = width(), h = height();
  const float top = verticalTrackInset();
  const float len = std::max(h - 2 * top, 1.0f);
  const float thickness = std::clamp(w * 0.12f, 6.0f, 9.0f);
  const float x0 = w / 2 - thickness / 2;
  const float thumbY = (1 - normalizedValue()) * len + top;

  drawTopTitle(canvas, title, w);
  drawGroove(canvas, x0, top, thickness, len, thickness);
  const float f = std::max(len + top - thumbY, 0.0f);
  if (f > 0.5f)
  {
    canvas.setColour(kFill);
    canvas.roundedRectangle(x0, thumbY, thickness, f, thickness / 2);
  }
  canvas.setColour(kGrooveHighlight);
  canvas.rectangle(x0 + thickness / 2 - 0.25f, 29, 0.5f, len - 6);

  // The scale is placed linearly whatever the mapping: it labels the track, not the value law.
  const float x1 = x0 + thickness + 2;
  // Ticks shrink before they are dropped. At w = 60 the room is 10.4 and major ticks get their
  // full 4 px; at w = 40 it is 1, so both kinds are 1 px long and the labels are left out.
  const float room = std::max(w - x1 - 14, 0.0f);
  const float major = std::min(room, 4.0f), minor = std::min(room, 2.0f);
  const bool labels = w - x1 - 2 >= 14;
  auto markY = [&](float v)
  {
    // Equal ends would divide by zero, so a mark on that single value goes to the top of the
    // track.
    if (maxValue == minValue)
      return top;
    return (1 - std::clamp((v - minValue) / (maxValue - minValue), 0.0f, 1.0f)) * len + top;
  };
  canvas.setColour(kMinorTick);
  for (const ScaleMark& m : kMinorMarks)
    if (minValue <= m.value && m.value <= maxValue)
      canvas.rectangle(x1, markY(m.value) - 0.5f, minor, 1);
  // The scale's labels have a fixed room beside the track: larger text is only used while it fits.
  const float labelRoom = w - (x1 + major + 1);
  // The size is capped by the room beside the track but never below 7.5: at w = 60 about 19.4 px
  // are left, which allows up to about 10.4.
  const visage::Font scaleFont(std::min(scaledTextSize(canvas, 7.5f), std::max(7.5f, 7.5f * labelRoom / 14.0f)),
                               visage::fonts::JetBrainsMono_Regular_ttf, canvas.dpiScale());
  for (const ScaleMark& m : kMajorMarks)
  {
    // Marks outside the range are skipped rather than moved to an end, so a range of -60 to 6
    // shows neither 12 nor the -70 mark.
    if (!(minValue <= m.value && m.value <= maxValue))
      continue;
    const float y = markY(m.value);
    canvas.setColour(kColourInk);
    canvas.rectangle(x1, y - 0.5f, major, 1);
    if (labels)
      canvas.text(m.text, scaleFont, visage::Justification::Left, x1 + major + 1, y - 4, std::max(labelRoom, 14.0f), 8);
  }

  // The cap is wider than the groove, and its height follows its width: w = 60 gives 22 by 14.3,
  // while w = 30 gives 16.2 by 11, the minimum height.
  const float cw = std::clamp(w * 0.54f, 16.0f, 22.0f);
  const float ch = std::clamp(cw * 0.65f, 11.0f, 16.0f);
  drawThumb(canvas, {w / 2, thumbY, cw, ch, std::max(cw * 0.18f, 4.0f), 1.0f, 1.0f, 2.5f, kCapShadow, 0.34f * cw, 1.0f,
                     0.48f * cw, 1.5f});

  if (!valueText.empty())
  {
    canvas.setColour(kColourInk);
    const float r = textRowScale(canvas.textScale(), 9);
    canvas.text(valueText, fittedNumberFont(canvas, 9, valueText, w), visage::Justification::Centre, 0, h - 14 * r, w,
                12 * r);
  }
}
}  // namespace TessaloomUI
