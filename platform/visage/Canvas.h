// The drawing interface frames paint with: brushes, shapes, paths, text and images in logical units, scaled to
// device pixels by the canvas's dpi scale. Two canvases implement it: RasterCanvas (Cairo into an ARGB image)
// and RecordingCanvas (a log of the calls, for tests).
#pragma once

#include "platform/visage/Brush.h"
#include "platform/visage/Font.h"
#include "platform/visage/Geometry.h"
#include "platform/visage/Image.h"
#include "platform/visage/Path.h"

#include <string>
#include <vector>

namespace visage
{
class Canvas
{
public:
  Canvas();
  virtual ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  // Scale from logical units to device pixels.
  float dpiScale() const { return dpiScale_; }
  virtual void setDpiScale(float scale);

  // Frame clock: seconds since the clock's start, and since the previous frame (0 for the first frame).
  double time() const { return time_; }
  double deltaTime() const { return deltaTime_; }
  int frameCount() const { return frameCount_; }
  void setTime(double seconds);  // starts a new frame

  // Brush state; the colour is a solid brush.
  void setColour(uint32_t argb) { state_.brush = Brush::solid(argb); }
  void setBrush(const Brush& brush) { state_.brush = brush; }
  const Brush& brush() const { return state_.brush; }

  // The text scale of the frame being drawn (Frame::textScale); text-drawing code multiplies its font sizes by it.
  float textScale() const { return state_.textScale; }
  void setTextScale(float scale) { state_.textScale = scale > 0.0f ? scale : 1.0f; }

  // save() pushes brush, origin, clip and text scale; restore() pops them. Unbalanced restores are ignored, and so is a
  // restore that would cross an open layer.
  void save();
  void restore();
  int saveDepth() const { return static_cast<int>(stack_.size()); }
  // Moves the origin that every following coordinate is measured from.
  void translate(float dx, float dy);
  Point origin() const { return state_.origin; }
  // Narrows the clip to the rectangle (current coordinates); the clip only ever shrinks until restore().
  void setClip(float x, float y, float width, float height);
  Bounds clipBounds() const;  // in current coordinates

  // A group whose drawing is composited at `opacity` when it ends (frame opacity). Nested groups multiply.
  // Layers nest with save/restore: endLayer() first restores the saves made inside the layer.
  void beginLayer(float opacity);
  void endLayer();

  // Filled shapes, with the current brush. Radii below zero count as zero.
  virtual void rectangle(float x, float y, float width, float height) = 0;
  virtual void roundedRectangle(float x, float y, float width, float height, float radius) = 0;
  // Outline whose stroke lies inside the rectangle.
  virtual void roundedRectangleBorder(float x, float y, float width, float height, float radius, float thickness) = 0;
  // The rounded rectangle with a soft edge `blur` wide, centred on the shape's outline.
  virtual void roundedRectangleShadow(float x, float y, float width, float height, float radius, float blur) = 0;
  virtual void circle(float centreX, float centreY, float radius) = 0;
  // A stroke `thickness` wide centred on the circle of the radius.
  virtual void ring(float centreX, float centreY, float radius, float thickness) = 0;
  // Part of a ring: `sweep` radians centred on `centreAngle` (radians from +x, clockwise on screen).
  virtual void arc(float centreX, float centreY, float radius, float thickness, float centreAngle, float sweep,
                   bool roundEnds) = 0;
  // A straight line `thickness` wide, ends square (extended by half the thickness) or round.
  virtual void segment(float x1, float y1, float x2, float y2, float thickness, bool roundEnds) = 0;
  virtual void triangle(float x1, float y1, float x2, float y2, float x3, float y3) = 0;
  virtual void fill(const Path& path) = 0;
  virtual void stroke(const Path& path, const StrokeStyle& style) = 0;

  // Text in a box: one line, justified horizontally and centred vertically.
  virtual void text(std::string_view utf8, const Font& font, Justification justification, float x, float y, float width,
                    float height) = 0;

  // The image scaled into the rectangle; the current colour's alpha scales its opacity.
  virtual void image(const Image& image, float x, float y, float width, float height) = 0;
  // Compiled-in PNG bytes, decoded once and cached; undecodable data draws nothing.
  void image(const unsigned char* png, std::size_t size, float x, float y, float width, float height);

  // Convenience: a circle with a soft edge.
  void circleShadow(float centreX, float centreY, float radius, float blur)
  {
    roundedRectangleShadow(centreX - radius, centreY - radius, 2 * radius, 2 * radius, radius, blur);
  }

protected:
  struct State
  {
    Brush brush;
    Point origin;
    Bounds clip;  // in absolute logical coordinates
    float textScale = 1.0f;
  };
  const State& state() const { return state_; }
  void resetState();
  // What an implementation does to open and composite a layer.
  virtual void pushLayer(float opacity) = 0;
  virtual void popLayer() = 0;
  // Hooks for implementations that keep their own state stack in step.
  virtual void didSave() {}
  virtual void didRestore() {}
  virtual void didChangeClip() {}

private:
  friend class FrameRenderer;
  struct Entry
  {
    State state;
    bool layer;
  };
  // Pops everything above `depth`, layers included (the renderer's clean-up after a frame's draw).
  void unwindTo(int depth);
  void popEntry();
  // While a frame draws, restores cannot pop what the renderer pushed, and what the frame leaves pushed is
  // popped afterwards: one unbalanced draw never spoils the rest of the window.
  int restoreFloor_ = 0;

  float dpiScale_ = 1.0f;
  double time_ = 0.0;
  double deltaTime_ = 0.0;
  int frameCount_ = 0;
  State state_;
  std::vector<Entry> stack_;
};
}  // namespace visage
