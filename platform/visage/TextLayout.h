// Internal: font faces loaded from the embedded files, and the layout of one line of text into glyph runs with
// per-glyph fallback to the other embedded fonts.
#pragma once

#include "platform/visage/Font.h"

#include <cairo.h>

#include <string_view>
#include <vector>

namespace visage::detail
{
struct GlyphRun
{
  cairo_font_face_t* face = nullptr;
  std::vector<cairo_glyph_t> glyphs;  // positions in logical units from the pen start on the baseline
};

struct TextLayout
{
  std::vector<GlyphRun> runs;
  float width = 0.0f;
};

struct FontMetrics
{
  float ascent = 0.0f;
  float descent = 0.0f;
  float lineGap = 0.0f;
  float capitalHeight = 0.0f;
};

TextLayout layoutText(const Font& font, std::string_view utf8);
FontMetrics fontMetrics(const Font& font);
// Font options for drawing: metrics unhinted, so that measured and drawn widths agree at every scale.
const cairo_font_options_t* textOptions();
}  // namespace visage::detail
