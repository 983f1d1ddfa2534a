// The FX page's signal-flow strip: the names of the output chain's sections in their order, with an arrow between
// each two that leave room for one.
#pragma once

#include "platform/visage/Frame.h"

#include <string>
#include <vector>

namespace TessaloomUI
{
class FlowStrip : public visage::Frame
{
public:
  struct Item
  {
    std::string label;
    float x = 0.0f;  // left edge of the label in the strip
  };
  void draw(visage::Canvas& canvas) override;
  std::vector<Item> items;
};
}  // namespace TessaloomUI
