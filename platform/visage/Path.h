// A vector path in logical units (move, line, quadratic and cubic curves, elliptic arcs, close) and the stroke
// style used to outline it.
#pragma once

#include "platform/visage/Geometry.h"

#include <vector>

namespace visage
{
class Path
{
public:
  enum class Verb
  {
    Move,
    Line,
    Cubic,
    Close,
  };
  struct Command
  {
    Verb verb;
    Point points[3];  // Move and Line use points[0]; Cubic uses control 1, control 2, end
  };

  void moveTo(float x, float y);
  void lineTo(float x, float y);
  void quadraticTo(float controlX, float controlY, float x, float y);
  void cubicTo(float c1x, float c1y, float c2x, float c2y, float x, float y);
  // SVG-style elliptic arc from the current point to (x, y): radii, x-axis rotation in radians, and the flags
  // that pick one of the four candidate arcs. Stored as cubic curves, so every canvas draws the same shape.
  void arcTo(float radiusX, float radiusY, float rotation, bool largeArc, bool sweep, float x, float y);
  void close();
  void clear() { commands_.clear(); }

  bool isEmpty() const { return commands_.empty(); }
  const std::vector<Command>& commands() const { return commands_; }
  Bounds bounds() const;  // of all points, control points included

private:
  Point current_;
  Point start_;
  bool hasCurrent_ = false;
  std::vector<Command> commands_;
};

struct StrokeStyle
{
  enum class Cap
  {
    Butt,
    Round,
    Square,
  };
  enum class Join
  {
    Miter,
    Round,
    Bevel,
  };

  float width = 1.0f;
  Cap cap = Cap::Butt;
  Join join = Join::Miter;
  float miterLimit = 4.0f;
  std::vector<float> dashes;  // on, off, on, ... lengths in logical units; empty = solid
  float dashOffset = 0.0f;
};
}  // namespace visage
