// Live badge drawing and click.
#include "ui/controls/LiveBadge.h"

#include "ui/controls/ControlLook.h"

namespace TessaloomUI
{
// Paints a fill of the badge colour at alpha 0x4D (77 of 255, about 30%) under a one-pixel border
// in the colour as given, then any text; a mouse press runs the callback if one is set.
void LiveBadge::draw(visage::Canvas& canvas)
{
  const float w = width(), h = height();
  canvas.setColour(visage::colour::withAlpha(colour, 0x4D));
  canvas.roundedRectangle(0, 0, w, h, 6.0f);
  canvas.setColour(colour);
  canvas.roundedRectangleBorder(0, 0, w, h, 6.0f, 1.0f);
  if (!text.empty())
  {
    canvas.setColour(kColourText);
    canvas.text(text, numberFont(canvas, 9.0f), visage::Justification::Centre, 0, 0, w, h);
  }
}

void LiveBadge::mouseDown(const visage::MouseEvent&)
{
  if (onClick_)
    onClick_();
}
}  // namespace TessaloomUI
