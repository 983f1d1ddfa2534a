// The signal-flow strip's drawing.
#include "ui/editor/sections/FlowStrip.h"

#include "ui/controls/ControlLook.h"

namespace TessaloomUI
{
// Draws each item's label at its own x and joins neighbours with an arrow made of three line
// segments. The positions are taken as given, so items must be in left-to-right order for arrows
// to appear.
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
    if (i + 1 == items.size())
      break;
    const float start = items[i].x + labelWidth + 12.0f;
    const float end = items[i + 1].x - 12.0f;
    // A 30-wide label at 0 with the next at 80 gets an arrow from 42 to 68; with the next at 50
    // the end would be 38, so none is drawn.
    if (!(start < end))
      continue;
    canvas.setColour(0xFF8D7F65);
    canvas.segment(start, mid, end, mid, 1.0f, false);
    canvas.segment(end - 5.0f, mid - 3.0f, end, mid, 1.0f, false);
    canvas.segment(end - 5.0f, mid + 3.0f, end, mid, 1.0f, false);
  }
}
}  // namespace TessaloomUI
