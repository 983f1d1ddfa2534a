// Points and rectangles in logical units, the coordinate types of the frame tree and the canvas.
#pragma once

#include <algorithm>

namespace visage
{
struct Point
{
  float x = 0.0f;
  float y = 0.0f;

  Point operator+(Point other) const { return {x + other.x, y + other.y}; }
  Point operator-(Point other) const { return {x - other.x, y - other.y}; }
  bool operator==(const Point&) const = default;
};

struct Bounds
{
  float x = 0.0f;
  float y = 0.0f;
  float width = 0.0f;
  float height = 0.0f;

  float right() const { return x + width; }
  float bottom() const { return y + height; }
  bool isEmpty() const { return width <= 0.0f || height <= 0.0f; }
  // Half-open: a point on the right or bottom edge lies outside, so neighbouring frames never both claim it.
  bool contains(Point p) const { return p.x >= x && p.y >= y && p.x < x + width && p.y < y + height; }
  bool intersects(const Bounds& o) const
  {
    return !isEmpty() && !o.isEmpty() && x < o.right() && o.x < right() && y < o.bottom() && o.y < bottom();
  }
  Bounds intersection(const Bounds& o) const
  {
    const float l = std::max(x, o.x), t = std::max(y, o.y);
    const float r = std::min(right(), o.right()), b = std::min(bottom(), o.bottom());
    if (r <= l || b <= t)
      return {};
    return {l, t, r - l, b - t};
  }
  Bounds united(const Bounds& o) const
  {
    if (isEmpty())
      return o;
    if (o.isEmpty())
      return *this;
    const float l = std::min(x, o.x), t = std::min(y, o.y);
    return {l, t, std::max(right(), o.right()) - l, std::max(bottom(), o.bottom()) - t};
  }
  Bounds translated(Point d) const { return {x + d.x, y + d.y, width, height}; }
  bool operator==(const Bounds&) const = default;
};
}  // namespace visage
