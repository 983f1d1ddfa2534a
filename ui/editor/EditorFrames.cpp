// The editor's small frames of fixed look: header bar, section caption, one-line label, signal-flow strip and
// the popup backdrop.
#include "ui/editor/EditorFrames.h"

#include "ui/controls/ControlLook.h"
#include "ui/editor/TessaloomEditor.h"

#include <algorithm>
#include <cctype>

namespace TessaloomUI
{
// These frames paint themselves from their current size and, apart from the header bar, from plain
// public fields that their creator fills in. SectionHeader::setTitle requests a redraw itself; a
// field assigned directly just waits for the next draw. The header bar scales its text box with
// its height but keeps the font size: at height 90 the box starts at 24 instead of 16.
void HeaderBar::draw(visage::Canvas& canvas)
{
  const float w = width(), h = height();
  const float s = h / 60.0f;
  canvas.setBrush(visage::Brush::vertical(0xFF302A23, 0xFF221C16));
  canvas.rectangle(0, 0, w, h);
  canvas.setColour(0xFFE5D9BF);
  canvas.text("Q U I L L F E N", labelFont(canvas, 13.0f), visage::Justification::Left, 16.0f * s, 0, 118.0f * s, h);
  canvas.setColour(0xFF0E0A06);
  canvas.rectangle(0, h - 1.0f, w, 1.0f);
}

void SectionHeader::setTitle(const std::string& text)
{
  title = text;
  // The unsigned char parameter matters: std::toupper is undefined for negative values, which a
  // plain char can hold.
  std::transform(title.begin(), title.end(), title.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  redraw();
}

std::unique_ptr<SectionHeader> makeCardHeader(const std::string& caption, bool accentBar)
{
  auto header = std::make_unique<SectionHeader>();
  header->accentBarShown = accentBar;
  header->accentBarColour = 0xFF6B5E48;
  header->textColour = 0xFF30281F;
  header->fontSize = 11.0f;
  // Zero spacing makes draw put out the whole title in one call instead of letter by letter.
  header->letterSpacing = 0.0f;
  header->setTitle(caption);
  return header;
}

void SectionHeader::draw(visage::Canvas& canvas)
{
  const float w = width(), h = height();
  if (accentBarShown)
  {
    canvas.setColour(accentBarColour);
    canvas.roundedRectangle(0, (h - 9.0f) / 2.0f, 3.0f, 9.0f, 2.0f);
  }
  if (title.empty())
    return;
  const visage::Font font = labelFont(canvas, fontSize);
  canvas.setColour(textColour);
  // The text starts 6 past the 3 wide bar, or at the left edge without one.
  const float c = accentBarShown ? 9.0f : 0.0f;
  const float available = std::max(w - c, 0.0f);
  if (letterSpacing == 0.0f)
  {
    canvas.text(title, font, visage::Justification::Left, c, 0, available, h);
    return;
  }
  // Spaced capitals: one byte per box at a fixed advance; letters that would start past the width are dropped.
  const float advance = font.size() * 0.6f + letterSpacing;
  for (std::size_t k = 0; k < title.size(); ++k)
  {
    const float kf = static_cast<float>(k);
    // With an advance of 7.4 and 20 available, letters start at 0, 7.4 and 14.8, and the one due
    // at 22.2 ends the loop. The first letter is drawn however narrow the frame is.
    if (k > 0 && kf * advance > available)
      break;
    canvas.text(std::string_view(title).substr(k, 1), font, visage::Justification::Left, c + kf * advance, 0,
                advance + 4.0f, h);
  }
}

void StaticLabel::draw(visage::Canvas& canvas)
{
  if (text.empty())
    return;
  canvas.setColour(colour);
  canvas.text(text, labelFont(canvas, fontSize),
              justification == 1 ? visage::Justification::Left : visage::Justification::Centre, 0, 0, width(),
              height());
}

void FlowStrip::draw(visage::Canvas& canvas)
{
  const float h = height();
  const visage::Font font = labelFont(canvas, 11.0f);
  const float mid = h / 2.0f;
  for (std::size_t i = 0; i < items.size(); ++i)
  {
    const float labelWidth = font.stringWidth(items[i].label);
    canvas.setColour(0xFFB8A98B);
    canvas.text(items[i].label, font, visage::Justification::Left, items[i].x, 0, labelWidth + 4.0f, h);
    // The last label has no arrow after it, and items[i + 1] below would be out of range.
    if (i + 1 == items.size())
      break;
    const float start = items[i].x + labelWidth + 12.0f;
    const float end = items[i + 1].x - 12.0f;
    // A label at 10 that is 40 wide, with the next at 100, gets an arrow from 62 to 88. With the
    // next at 70 the ends would cross (62 and 58), so the arrow is left out.
    if (!(start < end))
      continue;
    canvas.setColour(0xFF8D7F65);
    canvas.segment(start, mid, end, mid, 1.0f, false);
    canvas.segment(end - 5.0f, mid - 3.0f, end, mid, 1.0f, false);
    canvas.segment(end - 5.0f, mid + 3.0f, end, mid, 1.0f, false);
  }
}

void TessaloomEditor::PopupBackdrop::mouseDown(const visage::MouseEvent&)
{
  // Calling an empty std::function throws, so a backdrop without a handler ignores the click.
  if (onClick)
    onClick();
}
}  // namespace TessaloomUI
