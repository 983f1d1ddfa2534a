// The recording canvas: every operation becomes one logged call.
#include "platform/visage/RecordingCanvas.h"

namespace visage
{
// Drawing methods pass their operation name and numbers to log, which adds the origin, brush and
// clip in force and appends the entry to calls_, in drawing order. Text then completes its entry
// through the returned reference, which holds only until the next append or clear(). Tests read
// the result through calls() or callsNamed().
RecordingCanvas::Call& RecordingCanvas::log(const char* op, std::initializer_list<float> args)
{
  Call call;
  call.op = op;
  call.args = args;
  call.origin = origin();
  call.brush = brush();
  call.clip = state().clip;
  calls_.push_back(std::move(call));
  return calls_.back();
}

// The pointers lead into calls_ itself, so drawing again or calling clear() leaves them dangling.
// An unmatched name gives an empty vector.
std::vector<const RecordingCanvas::Call*> RecordingCanvas::callsNamed(const std::string& op) const
{
  std::vector<const Call*> found;
  for (const Call& c : calls_)
    if (c.op == op)
      found.push_back(&c);
  return found;
}

// Layers are logged under names that differ from the methods, so callsNamed needs "beginLayer" and
// "endLayer".
void RecordingCanvas::pushLayer(float opacity) { log("beginLayer", {opacity}); }
void RecordingCanvas::popLayer() { log("endLayer", {}); }
void RecordingCanvas::rectangle(float x, float y, float w, float h) { log("rectangle", {x, y, w, h}); }
void RecordingCanvas::roundedRectangle(float x, float y, float w, float h, float r)
{
  log("roundedRectangle", {x, y, w, h, r});
}
void RecordingCanvas::roundedRectangleBorder(float x, float y, float w, float h, float r, float t)
{
  log("roundedRectangleBorder", {x, y, w, h, r, t});
}
void RecordingCanvas::roundedRectangleShadow(float x, float y, float w, float h, float r, float blur)
{
  log("roundedRectangleShadow", {x, y, w, h, r, blur});
}
void RecordingCanvas::circle(float cx, float cy, float r) { log("circle", {cx, cy, r}); }
void RecordingCanvas::ring(float cx, float cy, float r, float t) { log("ring", {cx, cy, r, t}); }
void RecordingCanvas::arc(float cx, float cy, float r, float t, float centre, float sweep, bool roundEnds)
{
  // Arguments are all floats, so the flag is stored as 1 or 0.
  log("arc", {cx, cy, r, t, centre, sweep, roundEnds ? 1.0f : 0.0f});
}
void RecordingCanvas::segment(float x1, float y1, float x2, float y2, float t, bool roundEnds)
{
  log("segment", {x1, y1, x2, y2, t, roundEnds ? 1.0f : 0.0f});
}
void RecordingCanvas::triangle(float x1, float y1, float x2, float y2, float x3, float y3)
{
  log("triangle", {x1, y1, x2, y2, x3, y3});
}
void RecordingCanvas::fill(const Path& path)
{
  // Only the bounding box and command count are kept, so two paths that agree in both log alike.
  const Bounds b = path.bounds();
  log("fillPath", {b.x, b.y, b.width, b.height, static_cast<float>(path.commands().size())});
}
void RecordingCanvas::stroke(const Path& path, const StrokeStyle& style)
{
  const Bounds b = path.bounds();
  log("strokePath", {b.x, b.y, b.width, b.height, static_cast<float>(path.commands().size()), style.width});
}
void RecordingCanvas::text(std::string_view utf8, const Font& font, Justification justification, float x, float y,
                           float w, float h)
{
  Call& c = log("text", {x, y, w, h});
  c.text = std::string(utf8);
  c.fontName = font.file().name;
  c.fontSize = font.size();
  c.textScale = textScale();
  c.justification = justification;
  // The same placement as the raster canvas: justified on the advance width, the line centred in the box.
  const float width = font.stringWidth(utf8);
  // With x 10, w 100 and a width of 40, centred text starts at 40 and right-justified text at 70.
  // Text wider than the box starts left of x in both cases.
  float left = x;
  if (justification == Justification::Centre)
    left = x + (w - width) / 2;
  else if (justification == Justification::Right)
    left = x + w - width;
  // With y 0, h 20, ascent 12 and descent 4 the baseline is 14, so the line spans 2 to 18.
  const float baseline = y + h / 2 + (font.ascent() - font.descent()) / 2;
  // Moved by the origin into root coordinates, while args stay as passed.
  c.laidOut =
    Bounds{left, baseline - font.capitalHeight(), width, font.capitalHeight() + font.descent()}.translated(origin());
}
void RecordingCanvas::image(const Image& image, float x, float y, float w, float h)
{
  log("image", {x, y, w, h, static_cast<float>(image.width()), static_cast<float>(image.height())});
}
}  // namespace visage
