// A small clickable badge in a waveform lane's control row, shown while the lane records a loop.
#pragma once

#include "platform/visage/Frame.h"

#include <cstdint>
#include <functional>
#include <string>

namespace TessaloomUI
{
class LiveBadge : public visage::Frame
{
public:
  // Owner-written fields (UI thread), followed by redraw().
  std::string text;
  uint32_t colour = 0xFF5A9A6A;

  void setOnClick(std::function<void()> callback) { onClick_ = std::move(callback); }

  void draw(visage::Canvas& canvas) override;
  // Any button clicks the badge.
  void mouseDown(const visage::MouseEvent& e) override;

private:
  std::function<void()> onClick_;
};
}  // namespace TessaloomUI
