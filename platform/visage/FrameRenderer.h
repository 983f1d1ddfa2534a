// Paints a frame tree: each visible frame clipped to its bounds, children in drawing order, opacity as layers,
// cached frames from their layers, and only what lies in the damaged area.
#pragma once

#include "platform/visage/Frame.h"
#include "platform/visage/RasterCanvas.h"

#include <functional>
#include <string>
#include <vector>

namespace visage
{
class FrameRenderer
{
public:
  // Draws the part of the tree inside `area` (root coordinates) into a raster canvas, using cached layers. With
  // stop given, it is asked before each frame is drawn; once it holds, the rest is left undrawn and the result is
  // false (the canvas then holds a partial picture).
  static bool render(Frame& root, RasterCanvas& canvas, const Bounds& area, const std::function<bool()>& stop = {});
  // Draws the whole tree into any canvas (a recording canvas, for example), without caching.
  static void drawTree(Frame& root, Canvas& canvas);

private:
  // False when stop held before some frame of the subtree was drawn.
  static bool drawFrame(Frame& f, Canvas& canvas, RasterCanvas* raster, const Bounds& area, bool isTop,
                        const std::function<bool()>& stop);
};

// Renders a frame and its children offscreen at the given scale, over a transparent background.
Image renderFrameToImage(Frame& frame, float dpiScale, double timeSeconds = 0.0);
bool renderFrameToPng(Frame& frame, const std::string& path, float dpiScale);
}  // namespace visage
