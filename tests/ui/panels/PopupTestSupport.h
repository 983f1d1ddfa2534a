// Helpers shared by the popup tests: a recording canvas with text and colour queries, and callback recorders.
#pragma once

#include "platform/visage/FrameRenderer.h"
#include "platform/visage/RecordingCanvas.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace popuptest
{
// Lets a test draw a frame without a window and then ask what was drawn. drawOwn runs the frame's
// draw on a fresh Recording, whose queries filter the recorded calls by exact text or colour. For
// rendered images, pixelAt and channelDistance compare a pixel with an expected colour within a
// tolerance.
class Recording : public visage::RecordingCanvas
{
public:
  std::vector<std::string> texts() const
  {
    std::vector<std::string> out;
    for (const Call* c : callsNamed("text"))
      out.push_back(c->text);
    return out;
  }
  // Gives the first match or null, so callers assert on the pointer before reading it; it is valid
  // as long as the recording.
  const Call* textCall(const std::string& text) const
  {
    for (const Call* c : callsNamed("text"))
      if (c->text == text)
        return c;
    return nullptr;
  }
  bool hasText(const std::string& text) const { return textCall(text) != nullptr; }
  // The colour must match in alpha too.
  std::vector<const Call*> callsIn(const std::string& op, uint32_t colour) const
  {
    std::vector<const Call*> out;
    for (const Call* c : callsNamed(op))
      if (c->brush.colour() == colour)
        out.push_back(c);
    return out;
  }
};

// Draws only the frame's own content (not its children).
inline std::unique_ptr<Recording> drawOwn(visage::Frame& frame)
{
  auto canvas = std::make_unique<Recording>();
  frame.draw(*canvas);
  return canvas;
}

// The largest difference of one channel, not the sum.
inline int channelDistance(uint32_t a, uint32_t b)
{
  int worst = 0;
  for (int shift : {0, 8, 16, 24})
    worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
  return worst;
}

// Takes unscaled coordinates and truncates: x 82.5 reads column 82 at scale 1 and 165 at scale 2.
inline uint32_t pixelAt(const visage::Image& image, float x, float y, float scale)
{
  return image.straightPixel(static_cast<int>(x * scale), static_cast<int>(y * scale));
}
}  // namespace popuptest
