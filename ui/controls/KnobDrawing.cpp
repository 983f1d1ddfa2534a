// How a knob draws itself: face by style, modulation ring, label, value row and mode tag.
#include "ui/controls/ControlLook.h"
#include "ui/controls/Knob.h"
#include "ui/controls/KnobFaceImages.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace TessaloomUI
{
namespace
{
// Paints a knob from its current value and style. draw() takes the face size from faceDiameter()
// and the position from normalizedValue(), picks one face, then adds the modulation ring and the
// texts, which are placed downwards from the face's lower edge. drawTexts() also stores the tag
// band that mouseDown() tests, so the clickable area follows what was last drawn. The row heights
// here are for a row scale of 1 and are multiplied by rowScale() where used.
constexpr float kLabelHeight = 14.0f;
constexpr float kValueRowHeight = 14.0f;
// Covers the 16-pixel tag box plus 2 pixels above and below it.
constexpr float kTagRoom = 20.0f;
constexpr float kLabelGap = 3.0f;
constexpr float kMinFace = 8.0f;
constexpr float kDegrees = std::numbers::pi_v<float> / 180.0f;
constexpr uint32_t kTickColour = 0x8C6B5E48;
constexpr uint32_t kTagFace = 0xFFDDD2BD;
constexpr uint32_t kPlainRingColour = 0xE0E89845;
const char* const kDropMark = " \xE2\x96\xBE";  // a space and U+25BE: the row opens something

bool isDome(int32_t style) { return style == 2 || style == 3; }

// The label, value and tag rows grow with their text, in step with the value text.
float rowScale(const visage::Frame& knob) { return textRowScale(knob.textScale(), 10.0f); }

// Linear and not clamped, so an n outside 0..1 points beyond the sweep.
float pointerAngle(float n) { return n * kSweepAngle + kSweepStart; }

// Draws part of a ray from the centre: from and to are distances along it, and angle is in
// radians.
void radialSegment(visage::Canvas& canvas, float cx, float cy, float angle, float from, float to, float width,
                   bool roundEnds)
{
  const float c = std::cos(angle), s = std::sin(angle);
  canvas.segment(cx + c * from, cy + s * from, cx + c * to, cy + s * to, width, roundEnds);
}
}  // namespace

float Knob::faceDiameter() const
{
  const float r = rowScale(*this);
  const float valueRow = showValue ? kValueRowHeight * r : 0.0f;
  // Has to match the tag condition in draw(); otherwise the tag box is drawn without room for it,
  // or room is left empty.
  const float tag = (sectionStyle && (syncEnabled || onTagClick_)) ? kTagRoom * r : 0.0f;
  const float w = width(), h = height();
  // At row scale 1, a knob 80 wide and 100 high with value and tag rows gets 100 - 14 - 14 - 3 -
  // 20 = 49.
  float e = std::min(h - kLabelHeight * r - valueRow - kLabelGap * r - tag, w);
  // A frame too small for its text rows gives the face all its space, instead of a tiny or
  // negative diameter.
  if (e < kMinFace)
    e = std::min(h, w);
  return e;
}

uint32_t Knob::activeValueColour() const { return valueColour != 0 ? valueColour : kColourAccent; }

void Knob::draw(visage::Canvas& canvas)
{
  const float w = width();
  const float e = faceDiameter();
  const bool tag = sectionStyle && (syncEnabled || onTagClick_);
  const float n = normalizedValue();
  const float cx = w * 0.5f, cy = e * 0.5f;

  // The arc uses the idle colour at the default value, so a changed knob stands out.
  if (style == 1)
    drawKnobArc(canvas, cx, cy, 0.45f * e, n, kColourTrack, isAtDefault() ? kColourIdle : activeValueColour(), 6.0f);
  else if (isDome(style) && sectionStyle)
    drawImageFace(canvas, e, n);
  else if (isDome(style))
    drawDomeFace(canvas, cx, cy, 0.43f * e, n);
  else
    drawPlainFace(canvas, cx, cy, 0.45f * e, n);

  // Comes after the face, so the ring lies on top of it.
  drawModulationRing(canvas, e, n);
  drawTexts(canvas, e, tag);
}

void Knob::drawImageFace(visage::Canvas& canvas, float e, float n)
{
  const KnobFaceImages& images = faceImages_ ? *faceImages_ : KnobFaceImages::shared();
  // roundf of a position beyond the range would pick no entry; the clamp keeps the pointer on the sweep.
  const float entryPosition = std::clamp(std::round(n * 64.0f), 0.0f, 64.0f);
  // Entry 0 is the body and entries 1 to 65 are pointer positions, so n 0.5 picks entry 33. The
  // clamp lets NaN through, and converting NaN to int is undefined, hence the test.
  const int pointerEntry = 1 + (std::isnan(entryPosition) ? 0 : static_cast<int>(entryPosition));
  const visage::Image* body = images.image(lightFace, 0);
  const visage::Image* pointer = images.image(lightFace, pointerEntry);
  const float cx = width() * 0.5f, cy = e * 0.5f;
  if (body == nullptr || pointer == nullptr)
  {
    // Without the images (not installed, or damaged) the knob keeps a face: the vector dome of the same size.
    drawDomeFace(canvas, cx, cy, 0.43f * e, n);
    return;
  }
  const float x = (width() - e) * 0.5f;
  canvas.setColour(0xFFFFFFFF);
  canvas.image(*body, x, 0.0f, e, e);
  canvas.image(*pointer, x, 0.0f, e, e);

  canvas.setColour(kTickColour);
  // Nine ticks 33.75 degrees apart span 270 degrees, from -225 at the lower left through -90 at
  // the top to 45 at the lower right.
  for (int i = 0; i < 9; ++i)
    radialSegment(canvas, cx, cy, (i * 33.75f - 225.0f) * kDegrees, 0.43f * e, 0.46f * e, 0.7f, true);
}

void Knob::drawDomeFace(visage::Canvas& canvas, float cx, float cy, float radius, float n)
{
  const bool light = lightFace;
  const float r = radius;
  auto rgb = [](uint32_t red, uint32_t green, uint32_t blue)
  { return 0xFF000000u | (red << 16) | (green << 8) | blue; };

  // The dome is built from back to front: shadow, body, rim, inner face, faint rings, highlight,
  // shading and pointer. Changing the order would cover the finer layers.
  canvas.setColour(light ? 0x60000000u : 0xA6000000u);
  canvas.circleShadow(cx + 0.14f * r, cy + 0.12f * r, r, 0.18f * r);

  canvas.setBrush(light ? visage::Brush::vertical(rgb(237, 244, 247), rgb(196, 210, 216))
                        : visage::Brush::vertical(rgb(85, 85, 85), rgb(20, 20, 20)));
  canvas.circle(cx, cy, r);

  canvas.setBrush(light ? visage::Brush::vertical(rgb(244, 250, 252), rgb(158, 179, 188))
                        : visage::Brush::vertical(rgb(101, 101, 101), rgb(13, 13, 13)));
  canvas.ring(cx, cy, r, 0.04f * r);

  const float inner = 0.96f * r;
  canvas.setBrush(light ? visage::Brush::vertical(rgb(223, 236, 241), rgb(190, 207, 214))
                        : visage::Brush::vertical(rgb(74, 72, 72), rgb(27, 26, 26)));
  canvas.circle(cx, cy, inner);

  // Six hairline rings, alternately light and dark, run from 0.46 to 0.88 of the inner radius.
  for (int i = 0; i <= 5; ++i)
  {
    canvas.setColour(i % 2 == 0 ? 0x04FFFFFFu : 0x07000000u);
    canvas.ring(cx, cy, (i / 5.0f * 0.42f + 0.46f) * inner, 0.35f);
  }

  // Centred above the middle, so the highlight seems to come from overhead.
  canvas.setBrush(visage::Brush::radial(cx, cy - 0.22f * r, 0.87f * r, 0x12FFFFFF, 0x00FFFFFF));
  canvas.circle(cx, cy, r);

  canvas.setColour(0x2E000000);
  canvas.arc(cx, cy, r, 0.04f * r, 3.1415927f * 0.5f, 2.4190264f, false);

  const float angle = pointerAngle(n);
  const float c = std::cos(angle), s = std::sin(angle);
  canvas.setColour(0x40000000);
  // The pointer's shadow, shifted 1.5 pixels right and down and slightly wider, goes first so that
  // the pointer covers most of it.
  canvas.segment(cx + c * 0.55f * r + 1.5f, cy + s * 0.55f * r + 1.5f, cx + c * 0.82f * r + 1.5f,
                 cy + s * 0.82f * r + 1.5f, 3.5f, true);
  uint32_t pointerColour = 0;
  if (isAtDefault())
    pointerColour = light ? kColourText : kColourIdle;
  else
    pointerColour = valueColour != 0 ? valueColour : (light ? kColourText : 0xFFFFFFFFu);
  canvas.setColour(pointerColour);
  radialSegment(canvas, cx, cy, angle, 0.55f * r, 0.82f * r, 2.5f, true);
}

void Knob::drawPlainFace(visage::Canvas& canvas, float cx, float cy, float radius, float n)
{
  const float r = radius;
  // Below radius 9 the rim gets thinner so the face keeps its area: radius 20 gives discs of 20,
  // 18 and 17, radius 8 gives 8, 6.5 and 5.75. d is also the pointer's width.
  const float d = r >= 9.0f ? 2.0f : 1.5f;
  const float j = r >= 9.0f ? 1.0f : 0.75f;
  // Two faint, larger discs shifted downwards make a soft shadow without a blur.
  canvas.setColour(0x0C000000);
  canvas.circle(cx, cy + 4.0f, r + 2.0f);
  canvas.setColour(0x08000000);
  canvas.circle(cx, cy + 2.0f, r + 1.0f);
  canvas.setColour(0xFFCCC8C1);
  canvas.circle(cx, cy, r);
  canvas.setColour(0xFFE2DED7);
  canvas.circle(cx, cy, r - d);
  canvas.setColour(0xFFF5F1EA);
  canvas.circle(cx, cy, r - d - j);
  canvas.setColour(isAtDefault() ? kColourIdle : (valueColour != 0 ? valueColour : kColourText));
  radialSegment(canvas, cx, cy, pointerAngle(n), 0.35f * r, 0.92f * r, d, false);
}

void Knob::drawModulationRing(visage::Canvas& canvas, float e, float n)
{
  // The two amounts are added before clamping, so opposite ones cancel out.
  const float m = std::clamp(modAmount + modAmount2, -1.0f, 1.0f);
  // The negated test also returns for NaN, which the clamp passes through.
  if (!(std::fabs(m) > 0.001f))
    return;
  const float radius = ringRadiusFactor > 0.0f ? ringRadiusFactor * e : (isDome(style) ? 0.47f : 0.48f) * e;
  // The ring runs from the lower position to the higher one and is cut at the ends of the range: n
  // 0.6 with m 0.3 covers 0.6 to 0.9, and with m -0.8 it covers 0 to 0.6.
  const float start = m >= 0.0f ? n : std::max(n + m, 0.0f);
  const float end = m >= 0.0f ? std::min(n + m, 1.0f) : n;
  const float startAngle = pointerAngle(start);
  const float sweep = pointerAngle(end) - startAngle;
  if (!(sweep >= 0.01f))
    return;
  // Segments for a full sweep; shorter rings get a proportional share, but at least 4.
  const float k = sectionStyle ? 96.0f : 32.0f;
  // A position outside the range could ask for a longer sweep than the ring has; it never gets more segments.
  const int count = std::clamp(static_cast<int>(sweep / kSweepAngle * k), 4, static_cast<int>(k));
  const float cx = width() * 0.5f, cy = e * 0.5f;
  canvas.setColour(sectionStyle ? activeValueColour() : kPlainRingColour);
  for (int j = 0; j < count; ++j)
  {
    // Both ends are computed from startAngle, not accumulated, so each segment starts exactly
    // where the one before ended.
    const float a0 = startAngle + static_cast<float>(j) / count * sweep;
    const float a1 = startAngle + static_cast<float>(j + 1) / count * sweep;
    canvas.segment(cx + std::cos(a0) * radius, cy + std::sin(a0) * radius, cx + std::cos(a1) * radius,
                   cy + std::sin(a1) * radius, sectionStyle ? 1.7f : 3.25f, sectionStyle);
  }
}

void Knob::drawTexts(visage::Canvas& canvas, float e, bool tagShown)
{
  const float w = width();
  const float r = rowScale(*this);
  const bool dome = isDome(style);
  if (!label.empty())
  {
    canvas.setColour(kColourText);
    canvas.text(label, labelFont(canvas, dome ? 10.0f : 8.5f), visage::Justification::Centre, 0.0f, e + kLabelGap * r,
                w, kLabelHeight * r);
  }

  const bool synced = syncMode_ == SyncMode::Sync;
  // An empty valueText still gets a row when the knob is synced or can be, because that row or its
  // tag is where the mode is clicked.
  if (!showValue || (valueText.empty() && !synced && !syncEnabled))
    return;

  const bool clickableRow = syncEnabled || static_cast<bool>(onTagClick_);
  std::string text;
  uint32_t colour = 0;
  if (synced)
  {
    // A synced knob shows its division and not valueText, which still follows the free value.
    text = rateSync ? rateDivisionText(syncIndex_, syncKind_) : ratioDivisionText(syncIndex_, syncKind_, bipolarSync);
    text += kDropMark;
    colour = activeValueColour();
  }
  else
  {
    text = valueText;
    // In free mode the mark appears only if the row itself takes the click; with a tag shown, the
    // tag takes it.
    if (!tagShown && clickableRow)
      text += kDropMark;
    colour = isAtDefault() ? kColourText : activeValueColour();
  }
  const float rowTop = e + 17.0f * r;
  canvas.setColour(colour);
  canvas.text(text, dome ? numberFont(canvas, 9.5f) : labelFont(canvas, 10.0f), visage::Justification::Centre, 2.0f,
              rowTop, w - 4.0f, kValueRowHeight * r);
  // The value row is the click band at first, and the tag box replaces it below when one is drawn.
  tagBandTop_ = rowTop;
  tagBandHeight_ = kValueRowHeight * r;

  if (!tagShown)
    return;
  const bool custom = static_cast<bool>(onTagClick_);
  const std::string tag = custom ? tagText : (synced ? "SYNC" : "FREE");
  // Capped to leave 3 pixels on each side in a narrow frame.
  const float boxWidth = std::min((custom ? 78.0f : 48.0f) * r, w - 6.0f);
  const float boxX = (w - boxWidth) * 0.5f;
  const float boxY = e + 33.0f * r;
  drawBevelBox(canvas, boxX, boxY, boxWidth, 16.0f * r, kTagFace, false);
  canvas.setColour(kColourInk);
  canvas.text(tag, numberFont(canvas, 8.0f), visage::Justification::Centre, boxX, boxY, boxWidth, 16.0f * r);
  tagBandTop_ = boxY;
  tagBandHeight_ = 16.0f * r;
}
}  // namespace TessaloomUI
