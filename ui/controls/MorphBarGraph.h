// The morph amounts of one layer's nine morph targets as bars, with dots for targets that take no part.
#pragma once

#include "platform/visage/Frame.h"

#include <array>
#include <cstdint>
#include <string>

namespace TessaloomUI
{
class MorphBarGraph : public visage::Frame
{
public:
  static constexpr int kTargets = 9;
  struct Entry
  {
    std::string label;
    float value = 0.0f;  // 0..1
    bool enabled = true;
  };

  MorphBarGraph();

  // Owner-written fields (UI thread), followed by redraw().
  uint32_t colour = 0xFFD98265;
  std::array<Entry, kTargets> entries;

  void draw(visage::Canvas& canvas) override;
};
}  // namespace TessaloomUI
