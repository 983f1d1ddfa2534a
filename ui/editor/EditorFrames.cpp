// The editor's small frames of fixed look: header bar, signal-flow strip, transport group background and the
// popup backdrop.
#include "ui/editor/EditorFrames.h"

#include "ui/controls/ControlLook.h"
#include "ui/editor/TessaloomEditor.h"

namespace TessaloomUI
{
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

void TessaloomEditor::ActionGroupBg::draw(visage::Canvas& canvas)
{
  const float w = width(), h = height();
  canvas.setColour(0x08000000);
  canvas.roundedRectangle(-1.0f, 1.0f, w + 2.0f, h + 1.0f, 7.0f);
  canvas.setColour(0xFFECE8E2);
  canvas.roundedRectangle(0, 0, w, h, 6.0f);
  canvas.setColour(0x15000000);
  canvas.rectangle(w / 3.0f, 4.0f, 0.5f, h - 8.0f);
  canvas.rectangle(2.0f * w / 3.0f, 4.0f, 0.5f, h - 8.0f);
}

void TessaloomEditor::FlowStrip::draw(visage::Canvas& canvas)
{
  const float h = height();
  const visage::Font font = labelFont(canvas, 11.0f);
  const float mid = h / 2.0f;
  for (std::size_t i = 0; i < items.size(); ++i)
  {
    const float labelWidth = font.stringWidth(items[i].label);
    canvas.setColour(0xFFB8A98B);
    canvas.text(items[i].label, font, visage::Justification::Left, items[i].x, 0, labelWidth + 4.0f, h);
    if (i + 1 == items.size())
      break;
    const float start = items[i].x + labelWidth + 12.0f;
    const float end = items[i + 1].x - 12.0f;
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
  if (onClick)
    onClick();
}
}  // namespace TessaloomUI
