// Cairo rendering of the canvas operations into a premultiplied ARGB image.
#include "platform/visage/RasterCanvas.h"

#include "platform/visage/TextLayout.h"

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <unordered_map>

namespace visage
{
namespace
{
// Draws the canvas operations with Cairo straight into the pixels of an Image. attach() wraps
// those pixels in a surface and a context, detach() releases both, and resize() replaces the image
// between the two. Most shape calls set the matrix from the DPI scale and the current origin,
// build a path in logical units, then set the brush as source and fill or stroke. Shadows and
// scaled images are instead worked out in device pixels and, up to a size limit, kept in
// Renditions for later repaints. Clip, save and layer calls are mirrored onto Cairo's own state
// stack, so they must stay paired.
void setRgba(cairo_t* cr, uint32_t argb)
{
  cairo_set_source_rgba(cr, colour::red(argb) / 255.0, colour::green(argb) / 255.0, colour::blue(argb) / 255.0,
                        colour::alpha(argb) / 255.0);
}

void addStop(cairo_pattern_t* p, double offset, uint32_t argb)
{
  cairo_pattern_add_color_stop_rgba(p, offset, colour::red(argb) / 255.0, colour::green(argb) / 255.0,
                                    colour::blue(argb) / 255.0, colour::alpha(argb) / 255.0);
}

void roundedRectPath(cairo_t* cr, double x, double y, double w, double h, double r)
{
  // Limits the radius to half the shorter side, so opposite corners cannot overlap: a 100 x 20 box
  // with radius 15 gets 10 and becomes a capsule.
  r = std::clamp(r, 0.0, std::min(w, h) / 2.0);
  cairo_new_path(cr);
  if (r <= 0.0)
  {
    cairo_rectangle(cr, x, y, w, h);
    return;
  }
  // The corners run clockwise from the top right. cairo_arc joins its start to the current point
  // with a line, which draws the straight sides.
  cairo_arc(cr, x + w - r, y + r, r, -std::numbers::pi / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, std::numbers::pi / 2);
  cairo_arc(cr, x + r, y + h - r, r, std::numbers::pi / 2, std::numbers::pi);
  cairo_arc(cr, x + r, y + r, r, std::numbers::pi, 3 * std::numbers::pi / 2);
  cairo_close_path(cr);
}

void buildPath(cairo_t* cr, const Path& path)
{
  cairo_new_path(cr);
  for (const Path::Command& c : path.commands())
  {
    switch (c.verb)
    {
      case Path::Verb::Move: cairo_move_to(cr, c.points[0].x, c.points[0].y); break;
      case Path::Verb::Line: cairo_line_to(cr, c.points[0].x, c.points[0].y); break;
      case Path::Verb::Cubic:
        cairo_curve_to(cr, c.points[0].x, c.points[0].y, c.points[1].x, c.points[1].y, c.points[2].x, c.points[2].y);
        break;
      case Path::Verb::Close: cairo_close_path(cr); break;
    }
  }
}

// Signed distance from p to a rounded box (negative inside).
float roundedBoxDistance(float px, float py, float cx, float cy, float halfW, float halfH, float r)
{
  // qx and qy measure from the inner box left after shrinking by r. With half sizes 50 x 20 and r
  // = 5 around the origin, the point (53, 0) gives qx = 8, qy = -15 and distance 8 - 5 = 3; the
  // centre gives -15 - 5 = -20, its distance to the nearest edge.
  const float qx = std::fabs(px - cx) - (halfW - r);
  const float qy = std::fabs(py - cy) - (halfH - r);
  const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
  return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - r;
}
}  // namespace

namespace
{
// Keeps both sides at least one pixel and at most the canvas limit, so a zero or negative request
// still yields a usable image.
int deviceSize(int requested) { return std::clamp(requested, 1, RasterCanvas::kMaxDeviceSize); }

// The soft-edge coverage of one device pixel (absolute coordinates) around a rounded box.
unsigned char shadowCoverage(int px, int py, float cx, float cy, float halfW, float halfH, float r, float soft)
{
  // Samples at the pixel's centre. Coverage is one half on the edge, full from soft / 2 inside and
  // zero from soft / 2 outside, with a smooth curve between. With soft = 8 and d = 2, t is 0.25,
  // then 0.15625 after smoothing, which gives 40. `soft` must be above zero.
  const float d = roundedBoxDistance(px + 0.5f, py + 0.5f, cx, cy, halfW, halfH, r);
  float t = std::clamp(0.5f - d / soft, 0.0f, 1.0f);
  t = t * t * (3.0f - 2.0f * t);
  return static_cast<unsigned char>(std::lround(t * 255.0f));
}
}  // namespace

// Panels redraw their shadows and knobs their scaled faces on every repaint of their area; both depend only on
// device geometry, so each is computed once per geometry and later repaints only composite it. Keys are exact
// (bitwise) so a rendition is pixel for pixel what drawing it anew would give.
class RasterCanvas::Renditions
{
public:
  // Beyond this the whole store is dropped and refilled by what is drawn next (a resize leaves old sizes behind).
  static constexpr std::size_t kMaxBytes = 32u << 20;
  // Larger renditions are drawn clipped each time, not stored.
  static constexpr double kMaxPixels = 4.0e6;

  ~Renditions() { clear(); }

  // The image scaled to dw x dh device pixels, placed fx, fy (0..1) into its first device pixel; its origin is
  // that pixel.
  cairo_surface_t* scaledImage(const Image& image, double fx, double fy, double dw, double dh)
  {
    // The other six geometry values are zero. Since only the fraction of the position is in the
    // key, an image moved by whole device pixels finds the same rendition.
    const Key key{image.stamp(), {fx, fy, dw, dh}};
    if (cairo_surface_t* found = find(key))
      return found;
    // The fraction can need one more pixel: fx = 0.25 and dw = 10.5 reach 10.75, so the surface is
    // 11 wide.
    const int w = static_cast<int>(std::ceil(fx + dw)), h = static_cast<int>(std::ceil(fy + dh));
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(w, 1), std::max(h, 1));
    // Wraps the image's pixels without copying them. Cairo wants a non-const pointer, but this
    // surface is only read from. The stride of width * 4 relies on rows packed without gaps.
    cairo_surface_t* src = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(image.pixels().data())), CAIRO_FORMAT_ARGB32,
      image.width(), image.height(), image.width() * 4);
    cairo_t* cr = cairo_create(out);
    cairo_translate(cr, fx, fy);
    cairo_scale(cr, dw / image.width(), dh / image.height());
    // Padding repeats the border pixels, which stops the filter from blending the image's edge
    // with transparency; the clip keeps those repeated pixels from filling the rest of the
    // surface.
    cairo_rectangle(cr, 0, 0, image.width(), image.height());
    cairo_clip(cr);
    cairo_set_source_surface(cr, src, 0, 0);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(src);
    cairo_surface_flush(out);
    return store(key, out, static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4u);
  }

  // The coverage mask of a shadow over the device rectangle x0, y0, w, h (absolute device pixels).
  cairo_surface_t* shadowMask(int x0, int y0, int w, int h, float cx, float cy, float halfW, float halfH, float r,
                              float soft)
  {
    // The absolute position is part of the key, so the same shape at another place gets a mask of
    // its own.
    const Key key{0,
                  {static_cast<double>(x0), static_cast<double>(y0), static_cast<double>(w), static_cast<double>(h), cx,
                   cy, halfW, halfH, r, soft}};
    if (cairo_surface_t* found = find(key))
      return found;
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    fillShadowMask(mask, x0, y0, cx, cy, halfW, halfH, r, soft);
    return store(key, mask, static_cast<std::size_t>(cairo_image_surface_get_stride(mask)) * h);
  }

  static void fillShadowMask(cairo_surface_t* mask, int x0, int y0, float cx, float cy, float halfW, float halfH,
                             float r, float soft)
  {
    unsigned char* data = cairo_image_surface_get_data(mask);
    // Cairo may pad the rows of an A8 surface, so rows are stepped by the stride and not by the
    // width.
    const int stride = cairo_image_surface_get_stride(mask);
    const int w = cairo_image_surface_get_width(mask), h = cairo_image_surface_get_height(mask);
    // A panel's shadow spans millions of device pixels at a high scale, nearly all of them deep inside the box: a
    // pixel whose distances to both edges exceed the radius and the softness is fully covered (shadowCoverage
    // gives 255 there), which the same two terms it starts from tell without the rest of its work.
    for (int j = 0; j < h; ++j)
    {
      const float qy = std::fabs(static_cast<float>(y0 + j) + 0.5f - cy) - (halfH - r);
      for (int i = 0; i < w; ++i)
      {
        const float qx = std::fabs(static_cast<float>(x0 + i) + 0.5f - cx) - (halfW - r);
        // With both terms at or below -soft, the distance is at most -soft - r, so 0.5 - d / soft
        // is at least 1.5 and clamps to full coverage.
        data[j * stride + i] = qx <= -soft && qy <= -soft
                                 ? static_cast<unsigned char>(255)
                                 : shadowCoverage(x0 + i, y0 + j, cx, cy, halfW, halfH, r, soft);
      }
    }
    // The bytes were written behind Cairo's back; it must be told before it uses the surface.
    cairo_surface_mark_dirty(mask);
  }

private:
  struct Key
  {
    uint64_t stamp;  // the image's; 0 for a shadow
    std::array<double, 10> geometry;
    bool operator==(const Key& o) const
    {
      // Comparing bytes makes 0.0 and -0.0 different keys and lets a NaN equal itself. Equal bytes
      // also hash equally, as the map requires.
      return stamp == o.stamp && std::memcmp(geometry.data(), o.geometry.data(), sizeof geometry) == 0;
    }
  };
  struct KeyHash
  {
    std::size_t operator()(const Key& k) const
    {
      std::size_t h = std::hash<uint64_t>()(k.stamp);
      // Each step multiplies before mixing in the next value, so the order of the values affects
      // the hash.
      for (double v : k.geometry)
        h = h * 1099511628211u ^ std::hash<double>()(v);
      return h;
    }
  };

  cairo_surface_t* find(const Key& key) const
  {
    auto it = surfaces_.find(key);
    return it == surfaces_.end() ? nullptr : it->second;
  }

  // Takes ownership of the surface and returns it as a borrowed pointer, good until a later
  // store() empties the map. The key must not be present yet, since emplace would then keep the
  // old entry and leave the new surface without an owner; both callers try find() first.
  cairo_surface_t* store(const Key& key, cairo_surface_t* surface, std::size_t bytes)
  {
    // Emptying comes before the insert, so the surface being returned survives. With 30 MiB held,
    // a new one of 4 MiB drops everything and the count restarts at 4 MiB.
    if (bytes_ + bytes > kMaxBytes)
      clear();
    bytes_ += bytes;
    surfaces_.emplace(key, surface);
    return surface;
  }

  void clear()
  {
    // This gives up the store's reference only; a context that still has a surface as its source
    // holds its own.
    for (auto& [key, surface] : surfaces_)
      cairo_surface_destroy(surface);
    surfaces_.clear();
    bytes_ = 0;
  }

  std::unordered_map<Key, cairo_surface_t*, KeyHash> surfaces_;
  std::size_t bytes_ = 0;
};

// Draws into an image of its own. target_ takes its pointer from owned_, so owned_ has to be
// initialised first.
RasterCanvas::RasterCanvas(int deviceWidth, int deviceHeight, float dpiScale)
  : renditions_(std::make_unique<Renditions>()),
    owned_(std::make_unique<Image>(deviceSize(deviceWidth), deviceSize(deviceHeight))),
    target_(owned_.get())
{
  Canvas::setDpiScale(dpiScale);
  attach();
}

// Draws into the caller's image, which must outlive the canvas and keep its pixel memory in place
// while attached.
RasterCanvas::RasterCanvas(Image& target, float dpiScale)
  : renditions_(std::make_unique<Renditions>()), target_(&target)
{
  Canvas::setDpiScale(dpiScale);
  attach();
}

RasterCanvas::~RasterCanvas() { detach(); }

void RasterCanvas::attach()
{
  // The surface shares the target's memory, so drawing appears in the image without a copy step.
  // That memory must not move or be freed before detach().
  surface_ =
    cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(target_->pixels().data()), CAIRO_FORMAT_ARGB32,
                                        target_->width(), target_->height(), target_->width() * 4);
  cr_ = cairo_create(surface_);
  cairo_set_font_options(cr_, detail::textOptions());
  // A quarter of a device pixel of curve flattening error is invisible and halves the cost of arcs.
  cairo_set_tolerance(cr_, 0.25);
  // Open groups belonged to the previous context and ended with it, so their opacities must not be
  // popped on the new one.
  layerOpacities_.clear();
}

void RasterCanvas::detach()
{
  if (cr_)
    cairo_destroy(cr_);
  if (surface_)
    cairo_surface_destroy(surface_);
  // Null pointers make a second detach() harmless.
  cr_ = nullptr;
  surface_ = nullptr;
}

void RasterCanvas::setDpiScale(float scale) { Canvas::setDpiScale(scale); }

void RasterCanvas::resize(int deviceWidth, int deviceHeight)
{
  // The surface must be released before the assignment below replaces the pixel memory it points
  // to. Earlier content is not carried over, and a canvas on a borrowed image replaces the
  // caller's image.
  detach();
  *target_ = Image(deviceSize(deviceWidth), deviceSize(deviceHeight));
  resetState();
  attach();
}

void RasterCanvas::clear(uint32_t argb)
{
  // Covers the whole surface whatever the clip, origin or scale, and the restore brings those
  // back. The source operator replaces pixels instead of blending, so a transparent colour erases.
  cairo_save(cr_);
  cairo_reset_clip(cr_);
  cairo_identity_matrix(cr_);
  cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
  setRgba(cr_, argb);
  cairo_paint(cr_);
  cairo_restore(cr_);
}

void RasterCanvas::applyTransform()
{
  // Starts from identity because several operations leave another matrix behind. Cairo applies the
  // last call first, so a point becomes (p + origin) * scale: x = 5 with origin 10 and scale 2
  // lands on device pixel 30.
  cairo_identity_matrix(cr_);
  cairo_scale(cr_, dpiScale(), dpiScale());
  cairo_translate(cr_, state().origin.x, state().origin.y);
}

// Cairo can only narrow a clip by intersection. The wider one returns through cairo_restore, so
// every save needs its matching restore.
void RasterCanvas::didSave() { cairo_save(cr_); }
void RasterCanvas::didRestore() { cairo_restore(cr_); }

void RasterCanvas::didChangeClip()
{
  // The clip is scaled but not shifted by the origin, so it is held in root coordinates. It is
  // intersected with the clip already in force.
  const Bounds& c = state().clip;
  const double s = dpiScale();
  cairo_identity_matrix(cr_);
  cairo_new_path(cr_);
  cairo_rectangle(cr_, static_cast<double>(c.x) * s, static_cast<double>(c.y) * s, static_cast<double>(c.width) * s,
                  static_cast<double>(c.height) * s);
  cairo_clip(cr_);
}

void RasterCanvas::pushLayer(float opacity)
{
  // The group is opened in device space. cairo_push_group also saves Cairo's state, so saves made
  // inside the layer must be restored before popLayer().
  cairo_identity_matrix(cr_);
  cairo_push_group(cr_);
  layerOpacities_.push_back(std::clamp(opacity, 0.0f, 1.0f));
}

void RasterCanvas::popLayer()
{
  // A pop without a matching push is ignored.
  if (layerOpacities_.empty())
    return;
  const float opacity = layerOpacities_.back();
  layerOpacities_.pop_back();
  // The finished layer is composited as one picture: two overlapping opaque shapes at opacity 0.5
  // fade together, without the lower one showing through the upper.
  cairo_pop_group_to_source(cr_);
  cairo_identity_matrix(cr_);
  cairo_paint_with_alpha(cr_, opacity);
}

// Has to run while the logical transform is set, because Cairo fixes a pattern to the user space
// in force when it becomes the source. `box` matters to the vertical gradient only; the radial one
// takes its centre and radius from the brush.
void RasterCanvas::setSource(const Bounds& box)
{
  const Brush& b = brush();
  switch (b.kind())
  {
    case Brush::Kind::Solid: setRgba(cr_, b.colour()); return;
    case Brush::Kind::Vertical:
    {
      // The small minimum keeps the two ends of the gradient apart for a box without height.
      cairo_pattern_t* p = cairo_pattern_create_linear(0, box.y, 0, box.y + std::max(box.height, 1e-3f));
      addStop(p, 0, b.from());
      addStop(p, 1, b.to());
      cairo_set_source(cr_, p);
      // The context holds its own reference to the pattern, so this one can go at once.
      cairo_pattern_destroy(p);
      return;
    }
    case Brush::Kind::Radial:
    {
      cairo_pattern_t* p =
        cairo_pattern_create_radial(b.centreX(), b.centreY(), 0, b.centreX(), b.centreY(), std::max(b.radius(), 1e-3f));
      addStop(p, 0, b.from());
      addStop(p, 1, b.to());
      cairo_set_source(cr_, p);
      cairo_pattern_destroy(p);
      return;
    }
  }
}

void RasterCanvas::fillCurrentPath(const Bounds& box)
{
  setSource(box);
  cairo_fill(cr_);
}

void RasterCanvas::rectangle(float x, float y, float w, float h)
{
  if (w <= 0 || h <= 0)
    return;
  applyTransform();
  cairo_new_path(cr_);
  cairo_rectangle(cr_, x, y, w, h);
  fillCurrentPath({x, y, w, h});
}

void RasterCanvas::roundedRectangle(float x, float y, float w, float h, float radius)
{
  if (w <= 0 || h <= 0)
    return;
  applyTransform();
  roundedRectPath(cr_, x, y, w, h, radius);
  fillCurrentPath({x, y, w, h});
}

void RasterCanvas::roundedRectangleBorder(float x, float y, float w, float h, float radius, float thickness)
{
  if (w <= 0 || h <= 0 || thickness <= 0)
    return;
  applyTransform();
  // A stroke lies half on each side of its path, so the path is moved in by t / 2 to keep the
  // border inside the box. A 100 x 40 box with thickness 2 and radius 6 strokes a 98 x 38 path
  // with radius 5, whose outer edge has radius 6 again. Limiting t to half of each side keeps that
  // path's size positive.
  const float t = std::min({thickness, w / 2, h / 2});
  roundedRectPath(cr_, x + t / 2, y + t / 2, w - t, h - t, std::max(radius - t / 2, 0.0f));
  setSource({x, y, w, h});
  cairo_set_line_width(cr_, t);
  cairo_set_line_join(cr_, CAIRO_LINE_JOIN_MITER);
  cairo_stroke(cr_);
}

void RasterCanvas::roundedRectangleShadow(float x, float y, float w, float h, float radius, float blur)
{
  if (w <= 0 || h <= 0)
    return;
  const float s = dpiScale();
  const Point o = state().origin;
  // Device geometry of the shape and of the area its soft edge reaches.
  const float dx = (x + o.x) * s, dy = (y + o.y) * s, dw = w * s, dh = h * s;
  const float dr = std::clamp(radius * s, 0.0f, std::min(dw, dh) / 2);
  // At least one device pixel, which also keeps shadowCoverage() from dividing by zero when blur
  // is 0.
  const float soft = std::max(blur * s, 1.0f);
  const float cx = dx + dw / 2, cy = dy + dh / 2;
  // The soft edge ends at soft / 2 outside the shape, so growing by the full softness leaves a
  // margin with no coverage.
  const Bounds whole{dx - soft, dy - soft, dw + 2 * soft, dh + 2 * soft};
  const Bounds clip = state().clip;
  const Bounds reach = whole.intersection({clip.x * s, clip.y * s, clip.width * s, clip.height * s})
                         .intersection({0, 0, static_cast<float>(deviceWidth()), static_cast<float>(deviceHeight())});
  // Leaves before any mask is built when the shadow lies outside the clip or the image.
  if (reach.isEmpty())
    return;
  applyTransform();
  // The brush is fixed in logical units first; the identity matrix then places the mask in device
  // pixels without moving the gradient.
  setSource({x, y, w, h});
  cairo_identity_matrix(cr_);
  // The whole mask, kept for the next repaint; the canvas's clip cuts it to the same pixels as the clipped one.
  if (static_cast<double>(whole.width) * static_cast<double>(whole.height) <= Renditions::kMaxPixels)
  {
    // Rounds outwards so that partly touched pixels are included. The clip plays no part in these
    // numbers, so a partial repaint finds the mask made by a full one.
    const int wx0 = static_cast<int>(std::floor(whole.x)), wy0 = static_cast<int>(std::floor(whole.y));
    const int wx1 = static_cast<int>(std::ceil(whole.right())), wy1 = static_cast<int>(std::ceil(whole.bottom()));
    cairo_mask_surface(cr_, renditions_->shadowMask(wx0, wy0, wx1 - wx0, wy1 - wy0, cx, cy, dw / 2, dh / 2, dr, soft),
                       wx0, wy0);
    return;
  }
  // Too large to keep: only the part that can be seen gets a mask, which is released right after
  // use.
  const int x0 = static_cast<int>(std::floor(reach.x)), y0 = static_cast<int>(std::floor(reach.y));
  const int x1 = static_cast<int>(std::ceil(reach.right())), y1 = static_cast<int>(std::ceil(reach.bottom()));
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, x1 - x0, y1 - y0);
  Renditions::fillShadowMask(mask, x0, y0, cx, cy, dw / 2, dh / 2, dr, soft);
  cairo_mask_surface(cr_, mask, x0, y0);
  cairo_surface_destroy(mask);
}

void RasterCanvas::circle(float cx, float cy, float radius)
{
  if (radius <= 0)
    return;
  applyTransform();
  // Without a fresh path, cairo_arc would draw a line from any leftover current point to the start
  // of the circle.
  cairo_new_path(cr_);
  cairo_arc(cr_, cx, cy, radius, 0, 2 * 3.14159265358979323846);
  fillCurrentPath({cx - radius, cy - radius, 2 * radius, 2 * radius});
}

void RasterCanvas::ring(float cx, float cy, float radius, float thickness)
{
  if (radius <= 0 || thickness <= 0)
    return;
  applyTransform();
  cairo_new_path(cr_);
  cairo_arc(cr_, cx, cy, radius, 0, 2 * 3.14159265358979323846);
  cairo_set_line_width(cr_, thickness);
  // `radius` runs to the middle of the stroke: radius 20 with thickness 4 covers 18 to 22, so the
  // gradient box is 44 wide.
  const float outer = radius + thickness / 2;
  setSource({cx - outer, cy - outer, 2 * outer, 2 * outer});
  cairo_stroke(cr_);
}

void RasterCanvas::arc(float cx, float cy, float radius, float thickness, float centreAngle, float sweep,
                       bool roundEnds)
{
  if (radius <= 0 || thickness <= 0 || sweep <= 0)
    return;
  applyTransform();
  cairo_new_path(cr_);
  // The sweep is centred on centreAngle, in radians clockwise from the positive x axis. With
  // centreAngle = -pi / 2 and sweep = pi it runs from -pi to 0, the upper half.
  cairo_arc(cr_, cx, cy, radius, centreAngle - sweep / 2, centreAngle + sweep / 2);
  cairo_set_line_width(cr_, thickness);
  cairo_set_line_cap(cr_, roundEnds ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
  const float outer = radius + thickness / 2;
  setSource({cx - outer, cy - outer, 2 * outer, 2 * outer});
  cairo_stroke(cr_);
}

void RasterCanvas::segment(float x1, float y1, float x2, float y2, float thickness, bool roundEnds)
{
  if (thickness <= 0)
    return;
  // Filled as one outline (a rectangle extended by half the thickness, or a capsule): about twice as fast as
  // Cairo's stroker, which matters for controls drawn from many short segments.
  applyTransform();
  const double dx = x2 - x1, dy = y2 - y1, length = std::hypot(dx, dy);
  // A segment without length counts as horizontal, so it still draws a dot with round ends or a
  // square without.
  const double angle = length > 0 ? std::atan2(dy, dx) : 0.0;
  const double r = static_cast<double>(thickness) / 2.0;
  const double ux = std::cos(angle) * r, uy = std::sin(angle) * r;  // along the segment, half thickness long
  cairo_new_path(cr_);
  if (roundEnds)
  {
    // (uy, -ux) is the offset to one long side. The outline follows that side, goes round the
    // second end, returns along the other side and closes round the first end.
    cairo_move_to(cr_, static_cast<double>(x1) + uy, static_cast<double>(y1) - ux);
    cairo_line_to(cr_, static_cast<double>(x2) + uy, static_cast<double>(y2) - ux);
    cairo_arc(cr_, x2, y2, r, angle - std::numbers::pi / 2, angle + std::numbers::pi / 2);
    cairo_line_to(cr_, static_cast<double>(x1) - uy, static_cast<double>(y1) + ux);
    cairo_arc(cr_, x1, y1, r, angle + std::numbers::pi / 2, angle + 3 * std::numbers::pi / 2);
  }
  else
  {
    // From (0, 0) to (10, 0) with thickness 4, ux is 2 and uy is 0, so the corners are (-2, -2),
    // (12, -2), (12, 2) and (-2, 2): each end reaches half the thickness past its point.
    cairo_move_to(cr_, static_cast<double>(x1) - ux + uy, static_cast<double>(y1) - uy - ux);
    cairo_line_to(cr_, static_cast<double>(x2) + ux + uy, static_cast<double>(y2) + uy - ux);
    cairo_line_to(cr_, static_cast<double>(x2) + ux - uy, static_cast<double>(y2) + uy + ux);
    cairo_line_to(cr_, static_cast<double>(x1) - ux - uy, static_cast<double>(y1) - uy + ux);
  }
  cairo_close_path(cr_);
  const float t = thickness / 2;
  fillCurrentPath(
    {std::min(x1, x2) - t, std::min(y1, y2) - t, std::fabs(x2 - x1) + thickness, std::fabs(y2 - y1) + thickness});
}

void RasterCanvas::triangle(float x1, float y1, float x2, float y2, float x3, float y3)
{
  applyTransform();
  cairo_new_path(cr_);
  cairo_move_to(cr_, x1, y1);
  cairo_line_to(cr_, x2, y2);
  cairo_line_to(cr_, x3, y3);
  cairo_close_path(cr_);
  // The bounding box of the three points gives a vertical gradient its span, whatever order the
  // points come in.
  const float l = std::min({x1, x2, x3}), t = std::min({y1, y2, y3});
  fillCurrentPath({l, t, std::max({x1, x2, x3}) - l, std::max({y1, y2, y3}) - t});
}

void RasterCanvas::fill(const Path& path)
{
  if (path.isEmpty())
    return;
  applyTransform();
  buildPath(cr_, path);
  fillCurrentPath(path.bounds());
}

void RasterCanvas::stroke(const Path& path, const StrokeStyle& style)
{
  if (path.isEmpty() || style.width <= 0)
    return;
  applyTransform();
  buildPath(cr_, path);
  cairo_set_line_width(cr_, style.width);
  cairo_set_line_cap(cr_, style.cap == StrokeStyle::Cap::Round    ? CAIRO_LINE_CAP_ROUND
                          : style.cap == StrokeStyle::Cap::Square ? CAIRO_LINE_CAP_SQUARE
                                                                  : CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr_, style.join == StrokeStyle::Join::Round   ? CAIRO_LINE_JOIN_ROUND
                           : style.join == StrokeStyle::Join::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                                    : CAIRO_LINE_JOIN_MITER);
  // Limits below 1 are raised to 1, the smallest ratio a mitre can have.
  cairo_set_miter_limit(cr_, std::max(style.miterLimit, 1.0f));
  // Cairo refuses dash patterns whose lengths are all zero or negative; such a pattern draws solid.
  std::vector<double> dashes;
  bool anyPositive = false;
  for (float d : style.dashes)
  {
    // Negative lengths count as zero: {-1, 4} becomes {0, 4}, while {0, 0} leaves anyPositive
    // false and no dash is set.
    dashes.push_back(std::max(d, 0.0f));
    anyPositive = anyPositive || d > 0;
  }
  if (anyPositive)
    cairo_set_dash(cr_, dashes.data(), static_cast<int>(dashes.size()), style.dashOffset);
  const Bounds b = path.bounds();
  setSource({b.x - style.width, b.y - style.width, b.width + 2 * style.width, b.height + 2 * style.width});
  cairo_stroke(cr_);
  // The dash pattern stays in the context, so it is removed here; otherwise later borders, rings
  // and arcs would come out dashed.
  cairo_set_dash(cr_, nullptr, 0, 0);
}

void RasterCanvas::text(std::string_view utf8, const Font& font, Justification justification, float x, float y,
                        float width, float height)
{
  if (utf8.empty())
    return;
  const detail::TextLayout layout = detail::layoutText(font, utf8);
  if (layout.runs.empty())
    return;
  const detail::FontMetrics m = detail::fontMetrics(font);
  // Text wider than its box is neither cut nor shrunk: left-aligned it runs out on the right,
  // right-aligned on the left, and centred on both sides.
  float left = x;
  if (justification == Justification::Centre)
    left = x + (width - layout.width) / 2;
  else if (justification == Justification::Right)
    left = x + width - layout.width;
  // Centres the span from ascent to descent in the box. With y = 0, height 22, ascent 12 and
  // descent 3 the baseline is 15.5, and the text reaches from 3.5 to 18.5, leaving 3.5 above and
  // below.
  const float baseline = y + height / 2 + (m.ascent - m.descent) / 2;

  applyTransform();
  setSource({left, baseline - m.ascent, layout.width, m.ascent + m.descent});
  // The size holds when the font face changes, so each run below sets only its face.
  cairo_set_font_size(cr_, font.size());
  std::vector<cairo_glyph_t> placed;
  for (const detail::GlyphRun& run : layout.runs)
  {
    // Glyph positions are relative to the start of the text, so a copy is shifted to the left edge
    // and the baseline. The vector is reused to save an allocation per run.
    placed.assign(run.glyphs.begin(), run.glyphs.end());
    for (cairo_glyph_t& g : placed)
    {
      g.x += static_cast<double>(left);
      g.y += static_cast<double>(baseline);
    }
    cairo_set_font_face(cr_, run.face);
    cairo_show_glyphs(cr_, placed.data(), static_cast<int>(placed.size()));
  }
}

void RasterCanvas::image(const Image& image, float x, float y, float width, float height)
{
  if (image.isEmpty() || width <= 0 || height <= 0)
    return;
  const double s = dpiScale();
  const double dx = (static_cast<double>(x) + static_cast<double>(state().origin.x)) * s;
  const double dy = (static_cast<double>(y) + static_cast<double>(state().origin.y)) * s;
  const double dw = static_cast<double>(width) * s, dh = static_cast<double>(height) * s;
  // Written as a negated comparison so that a NaN area also takes the direct path, along with
  // areas too large to store.
  if (!(dw * dh <= Renditions::kMaxPixels) || !std::isfinite(dx) || !std::isfinite(dy))
  {
    drawImageClipped(image, x, y, width, height);
    return;
  }
  // Splits the position into a whole pixel and a fraction: 15.25 gives x0 = 15 and 0.25. The
  // fraction is drawn into the rendition, which is then placed on whole pixels and not resampled.
  const double x0 = std::floor(dx), y0 = std::floor(dy);
  cairo_surface_t* scaled = renditions_->scaledImage(image, dx - x0, dy - y0, dw, dh);
  cairo_save(cr_);
  cairo_identity_matrix(cr_);
  cairo_new_path(cr_);
  cairo_rectangle(cr_, x0, y0, cairo_image_surface_get_width(scaled), cairo_image_surface_get_height(scaled));
  cairo_clip(cr_);
  cairo_set_source_surface(cr_, scaled, x0, y0);
  // Only the alpha of the brush's colour is used, as the image's opacity.
  cairo_paint_with_alpha(cr_, colour::alpha(brush().colour()) / 255.0);
  cairo_restore(cr_);
}

// Lets Cairo scale the image on every call under the current clip and stores nothing. The image
// must not be empty, since its width and height are divisors; image() has checked that.
void RasterCanvas::drawImageClipped(const Image& image, float x, float y, float width, float height)
{
  applyTransform();
  cairo_surface_t* src =
    cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(image.pixels().data())),
                                        CAIRO_FORMAT_ARGB32, image.width(), image.height(), image.width() * 4);
  cairo_save(cr_);
  cairo_translate(cr_, x, y);
  cairo_scale(cr_, width / image.width(), height / image.height());
  cairo_new_path(cr_);
  cairo_rectangle(cr_, 0, 0, image.width(), image.height());
  cairo_clip(cr_);
  cairo_set_source_surface(cr_, src, 0, 0);
  cairo_pattern_set_extend(cairo_get_source(cr_), CAIRO_EXTEND_PAD);
  cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_GOOD);
  cairo_paint_with_alpha(cr_, colour::alpha(brush().colour()) / 255.0);
  cairo_restore(cr_);
  cairo_surface_destroy(src);
}

void RasterCanvas::drawDeviceImage(const Image& image, float opacity)
{
  if (image.isEmpty())
    return;
  cairo_surface_t* src =
    cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(image.pixels().data())),
                                        CAIRO_FORMAT_ARGB32, image.width(), image.height(), image.width() * 4);
  cairo_identity_matrix(cr_);
  const double s = dpiScale();
  // Draws one image pixel per device pixel, ignoring the DPI scale for the size. Rounding the
  // origin keeps the pixels on the grid: 10.3 at scale 1.5 is 15.45, so the image starts at 15.
  cairo_set_source_surface(cr_, src, std::round(static_cast<double>(state().origin.x) * s),
                           std::round(static_cast<double>(state().origin.y) * s));
  cairo_paint_with_alpha(cr_, opacity);
  cairo_surface_destroy(src);
}
}  // namespace visage
