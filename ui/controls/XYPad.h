// A field in which one puck sets two values at once: x from left (0) to right (1), y from bottom (0) to top (1).
#pragma once

#include "platform/visage/Frame.h"

#include <cstdint>
#include <functional>
#include <string>

namespace TessaloomUI
{
class XYPad : public visage::Frame
{
public:
  XYPad();
  ~XYPad() override;

  // Owner-written fields (UI thread); redraw() after a change.
  bool enabled = true;
  uint32_t puckColour = 0xFFD98265;
  std::string xLabel;
  std::string yLabel;
  std::function<std::string(float)> xFormatter;  // value text while the puck is dragged
  std::function<std::string(float)> yFormatter;
  std::function<void(float, float)> onChange;

  // Each value clamped to 0..1; notify reports the stored pair.
  void setValues(float x, float y, bool notify);
  void setFromMouse(const visage::MouseEvent& e);
  float xValue() const { return x_; }
  float yValue() const { return y_; }
  bool isTracking() const { return tracking_; }

  void draw(visage::Canvas& canvas) override;
  void mouseDown(const visage::MouseEvent& e) override;
  void mouseUp(const visage::MouseEvent& e) override;
  void mouseDrag(const visage::MouseEvent& e) override;

private:
  float x_ = 0.5f;
  float y_ = 0.0f;
  bool tracking_ = false;
};
}  // namespace TessaloomUI
