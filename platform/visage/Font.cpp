// Fonts: FreeType faces over the embedded font bytes, Cairo font faces on top, text layout and measurement.
#include "platform/visage/Font.h"

#include "platform/os/Utf8.h"

#include "platform/visage/TextLayout.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace visage
{
namespace
{
// Turns UTF-8 text into positioned glyph runs and measures it. The Font methods call fontMetrics()
// or layoutText(), which lock the registry's mutex, fetch a face by the address of its font bytes,
// then scale its metrics or shape text with it. Layout splits the text into runs by the face that
// has the glyph, and a pen carries the width from run to run. The mutex isn't recursive, so
// neither function may be called while it is held.
struct LoadedFace
{
  FT_Face ft = nullptr;
  cairo_font_face_t* cairo = nullptr;
};

// Faces live for the whole program: Cairo may keep glyph caches that point at them.
class FaceRegistry
{
public:
  static FaceRegistry& instance()
  {
    static FaceRegistry registry;
    return registry;
  }

  // The key is the address of the bytes, not their content. FreeType reads that memory without
  // copying it, so the bytes must stay in place as long as the registry. Failures are stored too,
  // so a broken font is tried once and then yields null.
  const LoadedFace* face(const EmbeddedFile& file)
  {
    auto it = faces_.find(file.data);
    if (it != faces_.end())
      return it->second.ft ? &it->second : nullptr;
    LoadedFace loaded;
    if (library_ && file.data && file.size > 0 &&
        FT_New_Memory_Face(library_, file.data, static_cast<FT_Long>(file.size), 0, &loaded.ft) == 0)
      loaded.cairo = cairo_ft_font_face_create_for_ft_face(loaded.ft, 0);
    else
      loaded.ft = nullptr;
    // References into an unordered_map survive rehashing, so returned pointers stay valid and
    // layoutText() can compare them to tell faces apart.
    auto& stored = faces_[file.data] = loaded;
    return stored.ft ? &stored : nullptr;
  }

  // The cache owns the result. A later call may flush it, so use the font before asking for
  // another.
  cairo_scaled_font_t* scaled(cairo_font_face_t* face, float size)
  {
    const auto key = std::make_pair(face, size);
    auto it = scaled_.find(key);
    if (it != scaled_.end())
      return it->second;
    // Sizes come from a small fixed set; a runaway caller only costs a cache flush.
    if (scaled_.size() > 512)
    {
      for (auto& entry : scaled_)
        cairo_scaled_font_destroy(entry.second);
      scaled_.clear();
    }
    cairo_matrix_t fontMatrix, identity;
    // The size goes into the font matrix and the device matrix stays identity, so advances come
    // out in logical pixels whatever the display scale.
    cairo_matrix_init_scale(&fontMatrix, size, size);
    cairo_matrix_init_identity(&identity);
    cairo_scaled_font_t* font = cairo_scaled_font_create(face, &fontMatrix, &identity, detail::textOptions());
    scaled_[key] = font;
    return font;
  }

  // Public because callers must hold it across the lookup and their use of the result; face() and
  // scaled() don't lock.
  std::mutex mutex;

private:
  FaceRegistry() { FT_Init_FreeType(&library_); }

  FT_Library library_ = nullptr;
  std::unordered_map<const unsigned char*, LoadedFace> faces_;
  std::map<std::pair<cairo_font_face_t*, float>, cairo_scaled_font_t*> scaled_;
};

// Malformed bytes become U+FFFD, so hostile text never derails the layout.
std::vector<char32_t> decodeUtf8(std::string_view s)
{
  std::vector<char32_t> out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();)
    out.push_back(os::DecodeUtf8(s, i));
  return out;
}
}  // namespace

// Zero, negative and NaN values fail the > 0 test and become 1. The file is kept by address, so it
// must outlive the font.
Font::Font(float size, const EmbeddedFile& file, float dpiScale)
  : size_(size > 0.0f ? size : 1.0f), dpiScale_(dpiScale > 0.0f ? dpiScale : 1.0f), file_(&file)
{
}

float Font::stringWidth(std::string_view utf8) const { return detail::layoutText(*this, utf8).width; }
float Font::ascent() const { return detail::fontMetrics(*this).ascent; }
float Font::descent() const { return detail::fontMetrics(*this).descent; }
float Font::lineHeight() const
{
  const detail::FontMetrics m = detail::fontMetrics(*this);
  return m.ascent + m.descent + m.lineGap;
}
float Font::capitalHeight() const { return detail::fontMetrics(*this).capitalHeight; }

namespace detail
{
const cairo_font_options_t* textOptions()
{
  // Freed with the library's statics, so a plug-in module that a host unloads leaves nothing behind.
  static const std::unique_ptr<cairo_font_options_t, decltype(&cairo_font_options_destroy)> options(
    []
    {
      cairo_font_options_t* o = cairo_font_options_create();
      cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
      cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_SLIGHT);
      cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
      return o;
    }(),
    cairo_font_options_destroy);
  return options.get();
}

// Converts font units to logical pixels. With 1000 units per em and size 20, unit is 0.02: an
// ascender of 950 gives 19, a descender of -250 gives 5, and a height of 1300 gives 26, leaving a
// line gap of 2.
FontMetrics fontMetrics(const Font& font)
{
  FaceRegistry& registry = FaceRegistry::instance();
  std::lock_guard<std::mutex> lock(registry.mutex);
  FontMetrics m;
  const LoadedFace* face = registry.face(font.file());
  if (!face || face->ft->units_per_EM == 0)
    return m;
  const float unit = font.size() / static_cast<float>(face->ft->units_per_EM);
  m.ascent = face->ft->ascender * unit;
  m.descent = -face->ft->descender * unit;
  m.lineGap = std::max(0.0f, face->ft->height * unit - m.ascent - m.descent);
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face->ft, FT_SFNT_OS2));
  m.capitalHeight = os2 && os2->sCapHeight > 0 ? os2->sCapHeight * unit : 0.7f * font.size();
  return m;
}

TextLayout layoutText(const Font& font, std::string_view utf8)
{
  TextLayout layout;
  if (utf8.empty())
    return layout;
  FaceRegistry& registry = FaceRegistry::instance();
  std::lock_guard<std::mutex> lock(registry.mutex);
  const LoadedFace* primary = registry.face(font.file());
  if (!primary)
    return layout;
  const EmbeddedFile* fallbacks[] = {&fonts::JetBrainsMono_Regular_ttf, &fonts::Lato_Regular_ttf};

  // Glyph index 0 means the face lacks the character. If no fallback has it either, the primary
  // face is returned and its missing-glyph shape stands in.
  auto faceFor = [&](char32_t cp) -> const LoadedFace*
  {
    if (FT_Get_Char_Index(primary->ft, cp) != 0)
      return primary;
    for (const EmbeddedFile* file : fallbacks)
      if (const LoadedFace* f = registry.face(*file); f && FT_Get_Char_Index(f->ft, cp) != 0)
        return f;
    return primary;
  };

  const std::vector<char32_t> codepoints = decodeUtf8(utf8);
  float pen = 0.0f;
  std::size_t i = 0;
  while (i < codepoints.size())
  {
    const LoadedFace* face = faceFor(codepoints[i]);
    std::string run;
    // The first test repeats the lookup that chose face, so at least one code point is consumed
    // and the outer loop ends even when shaping fails.
    while (i < codepoints.size() && faceFor(codepoints[i]) == face)
      os::AppendUtf8(run, codepoints[i++]);
    cairo_scaled_font_t* scaled = registry.scaled(face->cairo, font.size());
    cairo_glyph_t* glyphs = nullptr;
    int count = 0;
    // Starting at pen makes glyph positions relative to the whole text. Cairo allocates the array
    // because glyphs is null. A run that fails is dropped and adds no width.
    if (cairo_scaled_font_text_to_glyphs(scaled, pen, 0.0, run.data(), static_cast<int>(run.size()), &glyphs, &count,
                                         nullptr, nullptr, nullptr) != CAIRO_STATUS_SUCCESS)
      continue;
    GlyphRun glyphRun;
    glyphRun.face = face->cairo;
    glyphRun.glyphs.assign(glyphs, glyphs + count);
    cairo_text_extents_t extents;
    cairo_scaled_font_glyph_extents(scaled, glyphs, count, &extents);
    cairo_glyph_free(glyphs);
    pen += static_cast<float>(extents.x_advance);
    layout.runs.push_back(std::move(glyphRun));
  }
  layout.width = pen;
  return layout;
}
}  // namespace detail
}  // namespace visage
