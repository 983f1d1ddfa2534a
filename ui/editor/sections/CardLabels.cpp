// The cards' captions and labels.
#include "ui/editor/sections/CardLabels.h"

#include "ui/controls/ControlLook.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace TessaloomUI
{
// Draws section captions and one-line labels from plain public fields that are read afresh at each
// draw. The title is put in capitals once, when it is set, so draw only has to place it. Setting a
// field directly asks for no redraw; setTitle does, which is why cardHeader fills in the look
// first and sets the caption last.
void SectionHeader::setTitle(const std::string& text)
{
  title = text;
  // The unsigned char parameter keeps bytes above 127 from reaching toupper as negative values,
  // which would be undefined behaviour.
  std::transform(title.begin(), title.end(), title.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  redraw();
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
  const float c = accentBarShown ? 9.0f : 0.0f;
  const float available = std::max(w - c, 0.0f);
  if (letterSpacing == 0.0f)
  {
    canvas.text(title, font, visage::Justification::Left, c, 0, available, h);
    return;
  }
  // Spaced capitals: one byte per box at a fixed advance; letters that would start past the width are dropped.
  const float advance = font.size() * 0.6f + letterSpacing;
  // With a font size of 9 and a spacing of 2 the advance is 7.4; if 21 units are available, the
  // fourth letter would start at 22.2 and the loop stops after three. The first letter is drawn
  // whatever the width.
  for (std::size_t k = 0; k < title.size(); ++k)
  {
    const float kf = static_cast<float>(k);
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
  // Any justification other than 1 is drawn centred.
  canvas.text(text, labelFont(canvas, fontSize),
              justification == 1 ? visage::Justification::Left : visage::Justification::Centre, 0, 0, width(),
              height());
}

std::unique_ptr<SectionHeader> cardHeader(const std::string& caption, bool accentBar)
{
  auto header = std::make_unique<SectionHeader>();
  header->accentBarShown = accentBar;
  header->accentBarColour = 0xFF6B5E48;
  header->textColour = 0xFF30281F;
  header->fontSize = 11.0f;
  header->letterSpacing = 0.0f;
  header->setTitle(caption);
  return header;
}
}  // namespace TessaloomUI
