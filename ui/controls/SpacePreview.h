// The reverb's size, damping and mix as rings of a room and a bowed row of reflections.
#pragma once

#include "platform/visage/Frame.h"

namespace TessaloomUI
{
class SpacePreview : public visage::Frame
{
public:
  // Owner-written fields (UI thread), each 0..1, followed by redraw().
  float size = 0.5f;
  float damping = 0.5f;
  float mix = 0.0f;

  void draw(visage::Canvas& canvas) override;

  // Centre y of reflection j (0..9); damping below 0.5 bows the row downwards.
  float reflectionY(int j) const;
};
}  // namespace TessaloomUI
