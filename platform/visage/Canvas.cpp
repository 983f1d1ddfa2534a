// The canvas state shared by every implementation: scale, frame clock, brush, origin, clip and their stack.
#include "platform/visage/Canvas.h"

namespace visage
{
namespace
{
// A finite rectangle of 20 million units a side stands for no clip, so setClip can intersect
// without a special case.
constexpr Bounds kUnclipped{-1.0e7f, -1.0e7f, 2.0e7f, 2.0e7f};
}

Canvas::Canvas() { state_.clip = kUnclipped; }

Canvas::~Canvas() = default;

void Canvas::resetState()
{
  stack_.clear();
  state_ = State{};
  state_.clip = kUnclipped;
}

void Canvas::setDpiScale(float scale) { dpiScale_ = scale > 0.0f ? scale : 1.0f; }

void Canvas::setTime(double seconds)
{
  deltaTime_ = frameCount_ > 0 ? seconds - time_ : 0.0;
  time_ = seconds;
  ++frameCount_;
}

void Canvas::save()
{
  stack_.push_back({state_, false});
  didSave();
}

void Canvas::restore()
{
  // With restoreFloor_ at 3, a stack of three entries stays as it is.
  if (static_cast<int>(stack_.size()) <= restoreFloor_ || stack_.back().layer)
    return;
  popEntry();
}

void Canvas::beginLayer(float opacity)
{
  stack_.push_back({state_, true});
  pushLayer(opacity);
}

void Canvas::endLayer()
{
  // Looks down for the innermost open layer: with the floor at 0, a layer at index 0 and two saves
  // above it, unwindTo(0) pops all three, saves first.
  int layer = static_cast<int>(stack_.size()) - 1;
  while (layer >= restoreFloor_ && !stack_[layer].layer)
    --layer;
  if (layer < restoreFloor_)
    return;
  unwindTo(layer);
}

void Canvas::popEntry()
{
  // Copied because pop_back destroys the entry; state_ holds the outer values again before
  // popLayer or didRestore runs.
  const Entry entry = stack_.back();
  stack_.pop_back();
  state_ = entry.state;
  if (entry.layer)
    popLayer();
  else
    didRestore();
}

void Canvas::unwindTo(int depth)
{
  while (static_cast<int>(stack_.size()) > depth)
    popEntry();
}

void Canvas::translate(float dx, float dy)
{
  state_.origin.x += dx;
  state_.origin.y += dy;
}

void Canvas::setClip(float x, float y, float width, float height)
{
  // The clip is kept in absolute coordinates: with the origin at 10, 20, a rectangle at 5, 5
  // starts at 15, 25 before intersecting.
  state_.clip = state_.clip.intersection(Bounds{x, y, width, height}.translated(state_.origin));
  didChangeClip();
}

Bounds Canvas::clipBounds() const { return state_.clip.translated({-state_.origin.x, -state_.origin.y}); }

void Canvas::image(const unsigned char* png, std::size_t size, float x, float y, float width, float height)
{
  if (const Image* decoded = cachedPngImage(png, size))
    image(*decoded, x, y, width, height);
}
}  // namespace visage
