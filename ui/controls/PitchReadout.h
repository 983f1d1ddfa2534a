// Detected pitch as a note name and frequency ("A2  ·  110.0 Hz"), with a lock symbol while the pitch is held.
#pragma once

#include "platform/visage/Frame.h"

#include <string>

namespace TessaloomUI
{
// Note name with octave ("A4", "C#3"), or an em dash below 10 Hz.
std::string noteNameForFrequency(float hz);

class PitchReadout : public visage::Frame
{
public:
  // Owner-written fields (UI thread), followed by redraw().
  float frequency = 110.0f;
  bool held = false;
  bool dimmed = false; // drawn at 48 % opacity

  void draw(visage::Canvas& canvas) override;

  // "  ·  110.0 Hz".
  static std::string frequencyText(float hz);
};
} // namespace TessaloomUI
