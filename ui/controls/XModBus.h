// The cross-modulation bus between the two layers: its amount, and particles running from the driving layer.
#pragma once

#include "platform/visage/Frame.h"

namespace TessaloomUI
{
class XModBus : public visage::Frame
{
public:
  // Owner-written fields (UI thread), followed by redraw().
  float amount = 0.0f;        // 0..1
  float forwardLevel = 0.0f;  // how strongly layer 1 drives the bus
  float backwardLevel = 0.0f; // how strongly layer 2 drives it
  int directionMode = 1;      // 0 layer 1 to 2, 2 layer 2 to 1, else from the louder layer

  void draw(visage::Canvas& canvas) override;

  bool runsForward() const;
  double phase() const { return phase_; }

private:
  double phase_ = 0.0; // advanced on each draw
};
} // namespace TessaloomUI
