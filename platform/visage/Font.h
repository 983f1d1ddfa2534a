// A font: one embedded font file at a size in logical pixels, with text measurement. Glyphs the file lacks are
// taken from the other embedded fonts.
#pragma once

#include "platform/visage/EmbeddedFonts.h"

#include <string_view>

namespace visage
{
enum class Justification
{
  Left,  // left-aligned, vertically centred
  Centre,  // centred both ways
  Right,  // right-aligned, vertically centred
};

class Font
{
public:
  Font() = default;
  // size: the em size in logical pixels (fractional sizes are kept); dpiScale: the canvas's scale, kept so that
  // code built against a scaled canvas can ask for device sizes. Measurements are always in logical units.
  Font(float size, const EmbeddedFile& file, float dpiScale = 1.0f);

  float size() const { return size_; }
  float dpiScale() const { return dpiScale_; }
  const EmbeddedFile& file() const { return *file_; }

  float stringWidth(std::string_view utf8) const;  // advance width of the text, logical units
  float ascent() const;  // above the baseline, positive
  float descent() const;  // below the baseline, positive
  float lineHeight() const;  // ascent + descent + line gap
  float capitalHeight() const;

private:
  float size_ = 10.0f;
  float dpiScale_ = 1.0f;
  const EmbeddedFile* file_ = &fonts::Lato_Regular_ttf;
};
}  // namespace visage
