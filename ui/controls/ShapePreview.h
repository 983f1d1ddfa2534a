// Grain-window preview: one of eight window shapes bent by tilt, curve and sides, optionally morphing to a second.
#pragma once

#include "platform/visage/Frame.h"

#include <cstdint>

namespace TessaloomUI
{
// The preview's window formula for shape 0..7 at x (clamped to 0..1); any other shape is a ramp.
float evaluateWindowShape(int32_t shape, float x);

class ShapePreview : public visage::Frame
{
public:
  ShapePreview() = default;
  ~ShapePreview() override;

  // Owner-written fields (UI thread), each followed by redraw().
  int32_t window = 0;
  int32_t windowB = 0;
  float tilt = 0.5f;
  float curve = 0.5f;
  float sides = 0.5f;
  float morphAmount = 0.0f;
  float morphRate = 0.0f;  // Hz; 0 holds the morph position
  bool morphEnabled = false;
  uint32_t colour = 0xFFB65E45;

  void draw(visage::Canvas& canvas) override;

  float applySkew(float x) const;
  // Shaped value 0..1 of window `shape` at t; shape -1 morphs `window` to `windowB` by `morph`.
  float shapedValue(int32_t shape, float t, float morph) const;
  visage::Path buildCurve(int32_t shape, float x, float y, float w, float h, float morph) const;
  // The morph position shown at canvas time `seconds`.
  float morphPosition(double seconds) const;

private:
  float shapedWindow(int32_t shape, float t) const;
  void drawMorphMeter(visage::Canvas& canvas, float w, float h, float p) const;
  void drawMorphLabels(visage::Canvas& canvas, float w, float h, float p) const;
};
}  // namespace TessaloomUI
