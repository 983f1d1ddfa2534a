// The canvas that paints: Cairo into a premultiplied ARGB image, FreeType glyphs for text.
#pragma once

#include "platform/visage/Canvas.h"

#include <memory>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace visage
{
class RasterCanvas : public Canvas
{
public:
  // Larger requests are cut to this many device pixels per side, so no size can exhaust memory.
  static constexpr int kMaxDeviceSize = 16384;

  // A canvas that owns an image of this many device pixels (1 to kMaxDeviceSize per side).
  RasterCanvas(int deviceWidth, int deviceHeight, float dpiScale);
  // A canvas over someone else's image, which must outlive it and keep its size.
  RasterCanvas(Image& target, float dpiScale);
  ~RasterCanvas() override;

  Image& target() { return *target_; }
  int deviceWidth() const { return target_->width(); }
  int deviceHeight() const { return target_->height(); }
  void setDpiScale(float scale) override;
  // Fills the whole image, ignoring clip and origin.
  void clear(uint32_t argb = 0);
  // Makes the canvas's image this size (contents undefined), resetting state.
  void resize(int deviceWidth, int deviceHeight);
  // Copies an image in device pixels at the current origin (cached frame layers), composited over.
  void drawDeviceImage(const Image& image, float opacity);

  void rectangle(float x, float y, float width, float height) override;
  void roundedRectangle(float x, float y, float width, float height, float radius) override;
  void roundedRectangleBorder(float x, float y, float width, float height, float radius, float thickness) override;
  void roundedRectangleShadow(float x, float y, float width, float height, float radius, float blur) override;
  void circle(float centreX, float centreY, float radius) override;
  void ring(float centreX, float centreY, float radius, float thickness) override;
  void arc(float centreX, float centreY, float radius, float thickness, float centreAngle, float sweep,
           bool roundEnds) override;
  void segment(float x1, float y1, float x2, float y2, float thickness, bool roundEnds) override;
  void triangle(float x1, float y1, float x2, float y2, float x3, float y3) override;
  void fill(const Path& path) override;
  void stroke(const Path& path, const StrokeStyle& style) override;
  void text(std::string_view utf8, const Font& font, Justification justification, float x, float y, float width,
            float height) override;
  void image(const Image& image, float x, float y, float width, float height) override;
  using Canvas::image;

protected:
  void pushLayer(float opacity) override;
  void popLayer() override;
  void didSave() override;
  void didRestore() override;
  void didChangeClip() override;

private:
  void attach();
  void detach();
  void applyTransform();
  void setSource(const Bounds& shapeBox);
  void fillCurrentPath(const Bounds& shapeBox);
  // An image too large to keep scaled: drawn through the clip each time.
  void drawImageClipped(const Image& image, float x, float y, float width, float height);

  // Scaled images and shadow masks by their device geometry, drawn once and then only composited.
  class Renditions;
  std::unique_ptr<Renditions> renditions_;
  std::unique_ptr<Image> owned_;
  Image* target_ = nullptr;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  std::vector<float> layerOpacities_;
};
}  // namespace visage
