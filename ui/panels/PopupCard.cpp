// Popup card looks shared by the per-layer popups.
#include "ui/panels/PopupCard.h"

#include <cmath>

namespace TessaloomUI
{
// Draws the two card backgrounds for popups and rounds layout bounds to whole pixels. Both cards
// paint shadow or edge, then face, then outline, so the order matters.
void drawShadowedCard(visage::Canvas& canvas, float width, float height)
{
  const float cw = width - 12, ch = height - 12;
  canvas.setColour(0x26000000);
  canvas.roundedRectangleShadow(2, 3, cw, ch, 6, 9);
  canvas.setColour(kCardFace);
  canvas.roundedRectangle(0, 0, cw, ch, 6);
  canvas.setColour(kCardOutline);
  canvas.roundedRectangleBorder(0, 0, cw, ch, 6, 0.5f);
}

void drawEdgedCard(visage::Canvas& canvas, float width, float height)
{
  canvas.setColour(0x20000000);
  // For a card of 100 by 50 this spans -1 to 101 across and 1 to 52 down, leaving a thin rim
  // outside the face.
  canvas.roundedRectangle(-1, 1, width + 2, height + 1, 7);
  canvas.setColour(kCardFace);
  canvas.roundedRectangle(0, 0, width, height, 6);
  canvas.setColour(kCardOutline);
  canvas.roundedRectangleBorder(0, 0, width, height, 6, 0.5f);
}

void setTruncatedBounds(visage::Frame& frame, float x, float y, float width, float height)
{
  frame.setBounds(std::trunc(x), std::trunc(y), std::trunc(width), std::trunc(height));
}
}  // namespace TessaloomUI
