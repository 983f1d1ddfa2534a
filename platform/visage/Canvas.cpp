// The canvas state shared by every implementation: scale, frame clock, brush, origin, clip and their stack.
#include "platform/visage/Canvas.h"

namespace visage
{
namespace
{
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
  stack_.push_back(state_);
  didSave();
}

void Canvas::restore()
{
  if (stack_.empty())
    return;
  state_ = stack_.back();
  stack_.pop_back();
  didRestore();
}

void Canvas::translate(float dx, float dy)
{
  state_.origin.x += dx;
  state_.origin.y += dy;
}

void Canvas::setClip(float x, float y, float width, float height)
{
  state_.clip = state_.clip.intersection(Bounds{x, y, width, height}.translated(state_.origin));
  didChangeClip();
}

Bounds Canvas::clipBounds() const { return state_.clip.translated({-state_.origin.x, -state_.origin.y}); }

void Canvas::image(const unsigned char* png, std::size_t size, float x, float y, float width, float height)
{
  if (const Image* decoded = cachedPngImage(png, size))
    image(*decoded, x, y, width, height);
}
} // namespace visage
