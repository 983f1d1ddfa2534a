// Painting of frame trees: clipping, drawing order, opacity layers, cached layers and damage.
#include "platform/visage/FrameRenderer.h"

#include <algorithm>
#include <cmath>

namespace visage
{
namespace
{
// Device pixels for a logical length, within what a canvas can hold (huge or broken sizes never overflow).
int devicePixels(float logical, float scale)
{
  const float device = std::ceil(logical * scale);
  return static_cast<int>(
    std::clamp(std::isfinite(device) ? device : 1.0f, 1.0f, static_cast<float>(RasterCanvas::kMaxDeviceSize)));
}
}  // namespace

bool FrameRenderer::drawFrame(Frame& f, Canvas& canvas, RasterCanvas* raster, const Bounds& area, bool isTop,
                              const std::function<bool()>& stop)
{
  const Bounds b = isTop ? f.localBounds() : f.bounds();
  if (!f.isVisible() || b.isEmpty() || !b.intersects(area) || f.alphaTransparency() <= 0.0f)
    return true;
  if (stop && stop())
    return false;
  canvas.save();
  canvas.translate(b.x, b.y);
  canvas.setClip(0, 0, b.width, b.height);
  // Children inherit the scale through the canvas state; only the top frame asks its ancestors.
  if (isTop)
    canvas.setTextScale(f.textScale());
  else if (f.textScale_ > 0.0f)
    canvas.setTextScale(f.textScale_);
  const bool layered = f.alphaTransparency() < 1.0f;
  if (layered)
    canvas.beginLayer(f.alphaTransparency());
  canvas.setColour(0xFF000000u);
  canvas.save();
  const int depth = canvas.saveDepth();
  const int floor = canvas.restoreFloor_;
  canvas.restoreFloor_ = depth;
  f.drawWith(canvas, raster);
  canvas.restoreFloor_ = floor;
  canvas.unwindTo(depth - 1);
  const Bounds local = area.translated({-b.x, -b.y});
  bool whole = true;
  for (Frame* child : f.childrenInDrawOrder())
    if (!drawFrame(*child, canvas, raster, local, false, stop))
    {
      whole = false;
      break;
    }
  if (layered)
    canvas.endLayer();
  canvas.restore();
  return whole;
}

void Frame::drawWith(Canvas& canvas, RasterCanvas* raster)
{
  // Cleared before drawing: a frame that asks for its next frame from inside draw() keeps that request.
  if (!cached_ || !raster)
  {
    needsOwnDraw_ = false;
    draw(canvas);
    return;
  }
  const float s = raster->dpiScale();
  const int w = devicePixels(bounds_.width, s), h = devicePixels(bounds_.height, s);
  // Text scale changes reach frames whose size stays put, so the layer remembers the scale it was drawn at.
  if (!layer_ || needsOwnDraw_ || layer_->width() != w || layer_->height() != h ||
      layerTextScale_ != canvas.textScale())
  {
    if (!layer_ || layer_->width() != w || layer_->height() != h)
      layer_ = std::make_unique<Image>(w, h);
    else
      std::fill(layer_->pixels().begin(), layer_->pixels().end(), 0u);
    RasterCanvas layerCanvas(*layer_, s);
    layerCanvas.setTime(raster->time());
    layerCanvas.setTextScale(canvas.textScale());
    layerTextScale_ = canvas.textScale();
    needsOwnDraw_ = false;
    draw(layerCanvas);
  }
  raster->drawDeviceImage(*layer_, 1.0f);
}

bool FrameRenderer::render(Frame& root, RasterCanvas& canvas, const Bounds& area, const std::function<bool()>& stop)
{
  canvas.save();
  canvas.setClip(area.x, area.y, area.width, area.height);
  const bool whole = drawFrame(root, canvas, &canvas, area, true, stop);
  canvas.restore();
  return whole;
}

void FrameRenderer::drawTree(Frame& root, Canvas& canvas)
{
  drawFrame(root, canvas, dynamic_cast<RasterCanvas*>(&canvas), root.localBounds(), true, {});
}

Image renderFrameToImage(Frame& frame, float dpiScale, double timeSeconds)
{
  const int w = devicePixels(frame.width(), dpiScale), h = devicePixels(frame.height(), dpiScale);
  RasterCanvas canvas(w, h, dpiScale);
  canvas.setTime(timeSeconds);
  canvas.clear(0);
  FrameRenderer::render(frame, canvas, frame.localBounds());
  return std::move(canvas.target());
}

bool renderFrameToPng(Frame& frame, const std::string& path, float dpiScale)
{
  return renderFrameToImage(frame, dpiScale).writePng(path);
}
}  // namespace visage
