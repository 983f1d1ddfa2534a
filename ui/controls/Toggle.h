// The on/off control: tinted, pill, text-only and indicator-light looks, a check box, a split FREE/SYNC look, and
// a link or power icon in place of the label.
#pragma once

#include "platform/visage/Frame.h"

#include <cstdint>
#include <functional>
#include <string>

namespace TessaloomUI
{
class Toggle : public visage::Frame
{
public:
  Toggle() = default;
  ~Toggle() override;

  // Owner-written fields (UI thread), each followed by redraw(); writing `on` here reports nothing.
  bool checkboxLook = false;
  bool splitLook = false;
  bool on = false;
  bool disabled = false;
  std::string label;
  int32_t iconKind = 0; // 0 none, 1 link, 2 power
  int32_t lookVariant = 0; // 0 tinted, 1 outlined pill, 2 text only, 3 indicator light
  uint32_t onColour = 0xFFD47A3E;
  float glow = 0.0f;

  void setLabel(std::string text);
  void setOnToggle(std::function<void(bool)> callback) { onToggle_ = std::move(callback); }

  void draw(visage::Canvas& canvas) override;
  void mouseDown(const visage::MouseEvent& e) override;

private:
  void drawIcon(visage::Canvas& canvas, uint32_t colour) const;

  std::function<void(bool)> onToggle_;
};
} // namespace TessaloomUI
