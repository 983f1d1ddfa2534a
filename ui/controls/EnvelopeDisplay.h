// Amplitude envelope preview: attack, decay, a fixed sustain stretch and release, plotted as amber dots.
#pragma once

#include "platform/visage/Frame.h"

namespace TessaloomUI
{
class EnvelopeDisplay : public visage::Frame
{
public:
  EnvelopeDisplay() = default;
  ~EnvelopeDisplay() override;

  // Owner-written fields (UI thread), times in any one unit, sustain 0..1; each followed by redraw().
  float attack = 0.01f;
  float decay = 0.3f;
  float sustain = 0.6f;
  float release = 0.25f;

  void draw(visage::Canvas& canvas) override;

  // Dots a straight segment: one per horizontal pixel it spans, at least both ends.
  static void plotSegment(visage::Canvas& canvas, float x0, float y0, float x1, float y1);
};
}  // namespace TessaloomUI
