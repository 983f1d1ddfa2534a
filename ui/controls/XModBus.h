// The cross-modulation bus between the two layers: its amount, and particles running from the driving layer.
#pragma once

#include "platform/visage/Frame.h"

namespace TessaloomUI
{
class XModBus : public visage::Frame
{
public:
  // Owner-written fields (UI thread), followed by redraw() or written through setLevels.
  float amount = 0.0f;  // 0..1
  float forwardLevel = 0.0f;  // how strongly layer 1 drives the bus
  float backwardLevel = 0.0f;  // how strongly layer 2 drives it
  int directionMode = 1;  // 0 layer 1 to 2, 2 layer 2 to 1, else from the louder layer

  // The idle tick's feed: redraws while particles run and when the amount or the particles' state changed.
  void setLevels(float newAmount, float forward, float backward);

  void draw(visage::Canvas& canvas) override;

  bool runsForward() const;
  bool particlesRun() const;  // the driving level and the amount are both above 0.02
  double phase() const { return phase_; }

private:
  double phase_ = 0.0;  // advanced on each draw
};
}  // namespace TessaloomUI
