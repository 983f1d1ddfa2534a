// The eight spectral capture slots of one layer as lamps: filled, the write slot and the scanned slot.
#pragma once

#include "platform/visage/Frame.h"

#include <array>
#include <cstdint>

namespace TessaloomUI
{
class SlotIndicator : public visage::Frame
{
public:
  static constexpr int kSlots = 8;

  // Owner-written fields (UI thread), followed by redraw().
  std::array<bool, kSlots> filled{};
  int writeSlot = 0;  // drawn clamped to 0..7
  int scanSlot = -1;  // -1: none
  uint32_t colour = 0xFFB65E45;

  void draw(visage::Canvas& canvas) override;
};
}  // namespace TessaloomUI
