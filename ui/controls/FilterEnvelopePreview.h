// Filter envelope preview: the envelope's area and line, with a depth meter and stage labels (or a compact dark
// variant without them).
#pragma once

#include "platform/visage/Frame.h"

#include <cstdint>
#include <string>

namespace TessaloomUI
{
class FilterEnvelopePreview : public visage::Frame
{
public:
  FilterEnvelopePreview() = default;
  ~FilterEnvelopePreview() override;

  // Owner-written fields (UI thread), each followed by redraw().
  float attack = 0.01f;
  float decay = 0.1f;
  float sustain = 1.0f;
  float release = 0.1f;
  float depth = 0.0f;  // -1..1
  uint32_t colour = 0xFFB65E45;
  bool compact = false;

  void draw(visage::Canvas& canvas) override;

  // "Depth +25%", "Depth -25%", "Depth 0%".
  static std::string depthText(float depth);

private:
  void drawDepthMeter(visage::Canvas& canvas, float ox, float oy, float w, float h) const;
  void drawLabels(visage::Canvas& canvas, float ox, float xa, float xd, float xs, float xr, float yb) const;
};
}  // namespace TessaloomUI
