// Section panel drawing: card, header, selection dot and the decoration lists.
#include "ui/panels/Panel.h"

#include "ui/controls/ControlLook.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace TessaloomUI
{
namespace
{
// Draws the titled section card, measures how wide it must be for its title, and draws two plain
// backdrops. Setters store a value and ask for a repaint; draw then reads the fields and paints
// shadow, face, outline, title, selection dot, dividers, groups and row labels in that order, so
// later parts cover earlier ones. The raised flag picks between two looks throughout, with other
// fonts, sizes and colours. widthForTitle repeats the spacing that drawTitle uses, so the two have
// to change together.
std::string upperAscii(std::string text)
{
  // Only the bytes a to z are shifted, so the bytes of multi-byte UTF-8 characters pass through
  // unchanged and the result does not depend on the locale.
  for (char& c : text)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// Every setter but setSelected stores its value and repaints the card.
template <class T> void storeAndRedraw(visage::Frame& frame, T& field, T value)
{
  field = std::move(value);
  frame.redraw();
}

// The card is drawn this much narrower and shorter than the panel, leaving room for its shadow.
constexpr float kShadowRoom = 3.6f;
// The title starts here; the title row keeps this margin on the right, after the subtitle.
constexpr float kTitleX = 23.0f;
constexpr float kTitleRightMargin = 14.0f;
// The title's room ends this far before the card's right edge; the subtitle starts this far after the title.
constexpr float kTitleInset = 37.0f;
constexpr float kSubtitleGap = 6.0f;
}  // namespace

Panel::Panel() { redraw(); }
Panel::Panel(std::string t) : title(std::move(t)) { redraw(); }
Panel::Panel(std::string t, std::string s) : title(std::move(t)), subtitle(std::move(s)) { redraw(); }
Panel::~Panel() = default;

void Panel::setRaised(bool value) { storeAndRedraw(*this, raised, value); }
void Panel::setDividers(std::vector<visage::Bounds> value) { storeAndRedraw(*this, dividers, std::move(value)); }
void Panel::setTitle(std::string value) { storeAndRedraw(*this, title, std::move(value)); }
void Panel::setAccentColor(uint32_t value) { storeAndRedraw(*this, accentColor, value); }
void Panel::setFaceColor(uint32_t value) { storeAndRedraw(*this, faceColor, value); }
void Panel::setTitleColor(uint32_t value) { storeAndRedraw(*this, titleColor, value); }
void Panel::setOutlined(bool value) { storeAndRedraw(*this, outlined, value); }
void Panel::setSelectable(bool value) { storeAndRedraw(*this, selectable, value); }
void Panel::setSelected(bool value)
{
  if (selected == value)
    return;
  selected = value;
  redraw();
}
void Panel::setMutedRowLabels(bool value) { storeAndRedraw(*this, mutedRowLabels, value); }
void Panel::setRowLabels(std::vector<PanelRowLabel> value) { storeAndRedraw(*this, rowLabels, std::move(value)); }
void Panel::setGroups(std::vector<PanelGroup> value) { storeAndRedraw(*this, groups, std::move(value)); }

// Adds up the title row from left to right, starting with kShadowRoom because draw takes that off
// the width again. Widths are rounded up so that a fraction of a pixel cannot make the text too
// wide for its room. An empty title gives 0, even with a subtitle set, since draw shows the
// subtitle only as part of the title.
float Panel::widthForTitle(float textScale) const
{
  if (title.empty())
    return 0.0f;
  const float titleSize = raised ? 15.0f : 12.0f;
  const float shownSize = scaledTextSize(textScale, titleSize);
  const auto font = [this](float size)
  { return visage::Font(size, raised ? visage::fonts::Lato_Regular_ttf : visage::fonts::JetBrainsMono_Regular_ttf); };
  const std::string shownTitle = upperAscii(title);
  // kTitleInset, 37, is the title's start at 23 plus the right margin of 14. A lone title larger
  // than the readable size is measured at the readable size, because drawTitle can fit it into
  // less room.
  if (subtitle.empty())
    return kShadowRoom + kTitleInset + std::ceil(font(std::min(shownSize, kReadableTextSize)).stringWidth(shownTitle));
  const visage::Font subtitleFont(std::min(scaledTextSize(textScale, 9.0f), kReadableTextSize),
                                  visage::fonts::JetBrainsMono_Regular_ttf);
  // The title counts at its full scaled size here, as its drawn width decides where the subtitle
  // starts. With a title of 80.2 and a subtitle of 40.5 the sum is 3.6 + 23 + 81 + 6 + 41 + 14 =
  // 168.6. drawTitle then has a card of 165, starts the subtitle at 109.2 and leaves it 41.8.
  return kShadowRoom + kTitleX + std::ceil(font(shownSize).stringWidth(shownTitle)) + kSubtitleGap +
         std::ceil(subtitleFont.stringWidth(upperAscii(subtitle))) + kTitleRightMargin;
}

void Panel::mouseDown(const visage::MouseEvent&)
{
  // A press leaves the selected state as it is; that changes through setSelected.
  if (selectable && onClick)
    onClick();
}

void Panel::draw(visage::Canvas& canvas)
{
  const float iw = std::max(0.0f, width() - kShadowRoom), ih = std::max(0.0f, height() - kShadowRoom);
  // A panel no wider or no higher than the shadow room has no card left to draw.
  if (iw <= 0 || ih <= 0)
    return;

  canvas.setColour(0x26000000);
  canvas.roundedRectangleShadow(2, 2, iw, ih, 6, 4);
  if (raised)
    canvas.setBrush(visage::Brush::vertical(0xFFEDE3CF, faceColor));
  else
    canvas.setColour(faceColor);
  canvas.roundedRectangle(0, 0, iw, ih, 6);
  if (outlined)
  {
    canvas.setColour(0xFFC9BB9E);
    canvas.roundedRectangleBorder(0, 0, iw, ih, 6, 0.75f);
  }

  // The title row grows and shrinks with the title, in step with the section's layout below it.
  const float titleSize = raised ? 15.0f : 12.0f;
  // The title band starts at 14 * row and is 14 * row high, so a scale of 1.5 puts it from 21 to
  // 42.
  const float row = textRowScale(canvas.textScale(), titleSize);
  if (!title.empty())
    drawTitle(canvas, iw, row, titleSize);
  if (selectable)
    drawSelectionDot(canvas, iw, row);

  // Dividers, groups and row labels are drawn at the positions in their lists, without the row
  // scale. Whoever fills the lists has to allow for a taller title row.
  canvas.setColour(0x557D705A);
  for (const visage::Bounds& d : dividers)
    canvas.rectangle(d.x, d.y, d.width, d.height);
  drawGroups(canvas);
  drawRowLabels(canvas, iw);
}

void Panel::drawTitle(visage::Canvas& canvas, float iw, float row, float titleSize) const
{
  canvas.setColour(accentColor);
  canvas.rectangle(14, 14 * row, 3, 14 * row);
  const std::string shownTitle = upperAscii(title);
  const float titleRoom = iw - kTitleInset;
  const visage::Font titleFont = raised ? fittedLabelFont(canvas, titleSize, shownTitle, titleRoom)
                                        : fittedNumberFont(canvas, titleSize, shownTitle, titleRoom);
  canvas.setColour(titleColor);
  canvas.text(shownTitle, titleFont, visage::Justification::Left, kTitleX, 14 * row, titleRoom, 14 * row);
  if (!subtitle.empty())
  {
    // The start follows from the fitted font, not the nominal size, so the subtitle stays next to
    // a title that was shrunk. The room is held at 0 when the title already reaches the margin.
    const float x = kTitleX + titleFont.stringWidth(shownTitle) + kSubtitleGap;
    const std::string shownSubtitle = upperAscii(subtitle);
    const float room = std::max(0.0f, iw - x - kTitleRightMargin);
    canvas.setColour(0xFF6B5E48);
    canvas.text(shownSubtitle, fittedNumberFont(canvas, 9, shownSubtitle, room), visage::Justification::Left, x,
                14 * row, room, 14 * row);
  }
}

void Panel::drawSelectionDot(visage::Canvas& canvas, float iw, float row) const
{
  // 21 * row is the middle of the title band, which spans 14 to 28 times row.
  const float cx = iw - 17.5f, cy = 21 * row;
  if (selected)
  {
    // Keeps the accent's red, green and blue and replaces its alpha with 0x60, so 0xFFB65E45
    // becomes 0x60B65E45. This halo has to come before the solid dot that lies on top of it.
    canvas.setColour((accentColor & 0x00FFFFFFu) | 0x60000000u);
    canvas.circle(cx, cy, 6);
    canvas.setColour(accentColor);
    canvas.circle(cx, cy, 3.5f);
  }
  else
  {
    canvas.setColour(0x30000000);
    canvas.circle(cx, cy, 3.5f);
  }
}

void Panel::drawGroups(visage::Canvas& canvas) const
{
  for (const PanelGroup& g : groups)
  {
    // The flat look fills the box with an opaque colour, which hides any divider beneath it; the
    // raised look only lays a faint white over the card.
    canvas.setColour(raised ? 0x08FFFFFF : 0xFFDFD3BA);
    canvas.roundedRectangle(g.x, g.y, g.width, g.height, 3);
    if (raised)
    {
      canvas.setColour(0x607D705A);
      canvas.roundedRectangleBorder(g.x, g.y, g.width, g.height, 3, 0.65f);
    }
    if (g.label.empty())
      continue;
    if (raised)
    {
      canvas.setColour(0xFF30281F);
      canvas.text(upperAscii(g.label), labelFont(canvas, 12), visage::Justification::Left, g.x + 8, g.y + 5,
                  g.width - 12, 15);
    }
    else
    {
      canvas.setColour(0xFF6B5E48);
      canvas.rectangle(g.x + 6, g.y + 7, 2, 8);
      canvas.text(upperAscii(g.label), numberFont(canvas, 8.5f), visage::Justification::Left, g.x + 11, g.y + 5,
                  g.width - 12, 10);
    }
  }
}

void Panel::drawRowLabels(visage::Canvas& canvas, float iw) const
{
  if (rowLabels.empty())
    return;
  // Muting affects flat panels only, as raised ones use a fixed text colour below.
  const uint32_t c = mutedRowLabels ? 0xFF6B5E48 : 0xCC95490F;
  const visage::Font font = raised ? labelFont(canvas, 12) : numberFont(canvas, 9);
  for (const PanelRowLabel& r : rowLabels)
  {
    const float x = r.x < 0 ? 14.0f : r.x;
    // The default width keeps 14 free on both sides when x is at its default too. On a card 196.4
    // wide it gives 168.4, which ends at 182.4. A label with its own x needs its own width to keep
    // that right margin.
    const float w = r.width <= 0 ? iw - 28 : r.width;
    if (!raised)
    {
      canvas.setColour(c);
      canvas.rectangle(x, r.y, 2.5f, 14);
    }
    canvas.setColour(raised ? 0xFF30281F : c);
    canvas.text(r.text, font, visage::Justification::Left, x + 6.5f, r.y, w - 6.5f, 14);
  }
}

void PanelBackground::draw(visage::Canvas& canvas)
{
  canvas.setColour(0xFF302A23);
  canvas.rectangle(0, 0, width(), height());
}

// Uses the fill, border, corner radius and text colour of a labelled group on a raised panel, so a
// change to that look in drawGroups belongs here as well.
void MorphSubPanelBg::draw(visage::Canvas& canvas)
{
  const float w = width(), h = height();
  if (w <= 1 || h <= 1)
    return;
  canvas.setColour(0x08FFFFFF);
  canvas.roundedRectangle(0, 0, w, h, 3);
  canvas.setColour(0x607D705A);
  canvas.roundedRectangleBorder(0, 0, w, h, 3, 0.65f);
  canvas.setColour(0xFF30281F);
  canvas.text("SHAPE MORPH", labelFont(canvas, 12), visage::Justification::Left, 8, 5, w - 16, 15);
}
}  // namespace TessaloomUI
