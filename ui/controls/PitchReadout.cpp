// Pitch readout: note naming and the centred note-and-frequency pair.
#include "ui/controls/PitchReadout.h"

#include "ui/controls/ControlLook.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace TessaloomUI
{
std::string noteNameForFrequency(float hz)
{
  // Written so that a not-a-number frequency also takes the dash.
  if (!(hz >= 10.0f) || std::isinf(hz))
    return "\xE2\x80\x94";
  static const char* const names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  const double semis = 12.0 * std::log2(static_cast<double>(hz) / 440.0) + 69.0;
  // Far beyond hearing the number stops meaning anything; the clamp only keeps the conversion defined.
  const long n = std::lround(std::min(semis, 1.0e6));
  return std::string(names[((n % 12) + 12) % 12]) + std::to_string(n / 12 - 1);
}

std::string PitchReadout::frequencyText(float hz)
{
  // No pitch known: the note's dash stands alone.
  if (!std::isfinite(hz) || hz <= 0.0f)
    return {};
  char text[64];
  std::snprintf(text, sizeof text, "  \xC2\xB7  %.1f Hz", static_cast<double>(hz));
  return text;
}

void PitchReadout::drawLock(visage::Canvas& canvas, float x, float width, float height, uint32_t colour)
{
  // The embedded fonts carry no padlock glyph, so the lock is drawn: a body and a shackle about 8 px wide,
  // right-aligned in its box and centred vertically, as the symbol would sit at size 10.
  const float right = x + width;
  const float cx = right - 4.0f, top = height / 2.0f - 1.0f;
  canvas.setColour(colour);
  canvas.roundedRectangle(right - 8.0f, top, 8.0f, 6.0f, 1.0f);
  canvas.arc(cx, top, 2.5f, 1.2f, -1.5707963f, 3.1415927f, false);
}

void PitchReadout::draw(visage::Canvas& canvas)
{
  const float w = width(), h = height();
  const float opacity = dimmed ? 0.48f : 1.0f;
  const uint32_t alpha = static_cast<uint32_t>(opacity * 255.0f);
  const visage::Font noteFont = numberFont(canvas, 16.0f);
  const visage::Font smallFont = numberFont(canvas, 10.0f);
  const std::string note = noteNameForFrequency(frequency);
  const std::string freq = frequencyText(frequency);
  const float wn = noteFont.stringWidth(note);
  const float wf = smallFont.stringWidth(freq);
  const float x0 = (w - (wn + wf)) / 2.0f;
  canvas.setColour(visage::colour::withAlpha(0x30281F, alpha));
  canvas.text(note, noteFont, visage::Justification::Centre, x0, 0.0f, wn, h);
  canvas.setColour(visage::colour::withAlpha(0x6B5E48, alpha));
  canvas.text(freq, smallFont, visage::Justification::Centre, x0 + wn, 0.0f, wf, h);
  if (held)
    drawLock(canvas, w - 14.0f, 12.0f, h, visage::colour::withAlpha(0xB65E45, alpha));
}
}  // namespace TessaloomUI
