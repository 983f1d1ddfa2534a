// Detected pitch as a note name and frequency ("A2  ·  110.0 Hz"), with a lock symbol while the pitch is held.
#pragma once

#include "platform/visage/Frame.h"

#include <cstdint>
#include <string>

namespace TessaloomUI
{
// Note name with octave ("A4", "C#3"), or an em dash below 10 Hz and for a frequency that is not a number.
std::string noteNameForFrequency(float hz);

class PitchReadout : public visage::Frame
{
public:
  // Owner-written fields (UI thread), followed by redraw().
  float frequency = 110.0f;
  bool held = false;
  bool dimmed = false;  // drawn at 48 % opacity

  void draw(visage::Canvas& canvas) override;

  // "  ·  110.0 Hz"; empty when no pitch is known (not a finite frequency above 0).
  static std::string frequencyText(float hz);

private:
  // The held pitch's padlock, right-aligned in the box from x of the given width.
  static void drawLock(visage::Canvas& canvas, float x, float width, float height, uint32_t colour);
};
}  // namespace TessaloomUI
