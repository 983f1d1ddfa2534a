// The delay's echo pattern: two rows of fading echoes spaced by the left and right times, and a mix bar.
#pragma once

#include "platform/visage/Frame.h"

namespace TessaloomUI
{
class EchoPreview : public visage::Frame
{
public:
  static constexpr float kLongestDelayMs = 2730.0f;

  // Owner-written fields (UI thread), followed by redraw().
  float leftTimeMs = 5.0f;
  float rightTimeMs = 5.0f;
  float feedback = 0.0f;  // 0..1
  float mix = 0.0f;  // 0..1
  bool linked = false;  // both rows use the left time

  void draw(visage::Canvas& canvas) override;

  int echoCount() const;
  float echoStep(float timeMs) const;  // horizontal distance between echoes, logical pixels

private:
  void drawRow(visage::Canvas& canvas, float y0, float y1, float timeMs, uint32_t rgb) const;
};
}  // namespace TessaloomUI
