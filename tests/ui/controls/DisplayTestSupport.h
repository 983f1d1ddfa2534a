// Helpers shared by the display tests: a recording canvas that keeps the paths it is given, colour distance,
// and offscreen rendering of one frame.
#pragma once

#include "platform/visage/FrameRenderer.h"
#include "platform/visage/RecordingCanvas.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace displaytest
{
class PathRecordingCanvas : public visage::RecordingCanvas
{
public:
  struct Drawn
  {
    visage::Path path;
    uint32_t colour;
    bool stroked;
    visage::StrokeStyle style;
  };
  void fill(const visage::Path& path) override
  {
    paths.push_back({path, brush().colour(), false, {}});
    RecordingCanvas::fill(path);
  }
  void stroke(const visage::Path& path, const visage::StrokeStyle& style) override
  {
    paths.push_back({path, brush().colour(), true, style});
    RecordingCanvas::stroke(path, style);
  }
  std::vector<Drawn> paths;

  // Calls of one operation in one colour.
  std::vector<const Call*> callsIn(const std::string& op, uint32_t colour) const
  {
    std::vector<const Call*> out;
    for (const Call* c : callsNamed(op))
      if (c->brush.colour() == colour)
        out.push_back(c);
    return out;
  }
  std::vector<std::string> texts() const
  {
    std::vector<std::string> out;
    for (const Call* c : callsNamed("text"))
      out.push_back(c->text);
    return out;
  }
};

// Points of a path's move and line commands, in order.
inline std::vector<visage::Point> pathPoints(const visage::Path& path)
{
  std::vector<visage::Point> points;
  for (const auto& c : path.commands())
    if (c.verb == visage::Path::Verb::Move || c.verb == visage::Path::Verb::Line)
      points.push_back(c.points[0]);
  return points;
}

inline int channelDistance(uint32_t a, uint32_t b)
{
  int worst = 0;
  for (int shift : {0, 8, 16, 24})
    worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
  return worst;
}
}  // namespace displaytest
