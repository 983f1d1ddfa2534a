// Slot indicator drawing.
#include "ui/controls/SlotIndicator.h"

#include "ui/controls/ControlLook.h"

namespace TessaloomUI
{
// Draws the slots as one row of lamps from the owner's fields: a filled slot is a solid lamp,
// lightened if it is the scanned one, and an empty slot is a bevelled box, outlined if it is the
// write slot.
void SlotIndicator::draw(visage::Canvas& canvas)
{
  const float w = width(), h = height();
  // Seven gaps of 3 px take 21 of the width: at 181 wide a lamp is 20 and the last starts at 161.
  const float lamp = (w - 21.0f) / kSlots;
  // A write slot past either end marks the nearest lamp.
  const int write = writeSlot < 0 ? 0 : writeSlot > kSlots - 1 ? kSlots - 1 : writeSlot;
  for (int i = 0; i < kSlots; ++i)
  {
    const float x = static_cast<float>(i) * (lamp + 3.0f);
    if (filled[static_cast<std::size_t>(i)])
    {
      canvas.setColour(colour);
      canvas.roundedRectangle(x, 0, lamp, h, 3.0f);
      if (i == scanSlot)
      {
        canvas.setColour(0x40FFFFFF);
        canvas.roundedRectangle(x, 0, lamp, h, 3.0f);
      }
    }
    else
    {
      drawBevelBox(canvas, x, 0, lamp, h, 0xFFEFE8DA, false);
      if (i == write)
      {
        canvas.setColour(colour);
        canvas.roundedRectangleBorder(x, 0, lamp, h, 3.0f, 1.5f);
      }
    }
  }
}
}  // namespace TessaloomUI
