// The general push button: fires at mouse-down, in a plain, transport (vector icon) or head-count look.
#pragma once

#include "platform/visage/Frame.h"

#include <cstdint>
#include <functional>
#include <string>

namespace TessaloomUI
{
class Button : public visage::Frame
{
public:
  // Icons of the transport look.
  enum IconKind : int32_t
  {
    kIconNone = 0,
    kIconOpen = 1,
    kIconRecord = 4,
    kIconGear = 5,
    kIconPlay = 6,
    kIconStop = 7,
  };

  Button();
  ~Button() override;

  // Owner-written fields (UI thread); redraw() after a change.
  std::string label;
  bool lit = false;  // Play while playing, Record while recording
  bool transportLook = false;
  bool enabled = true;
  int32_t iconKind = kIconNone;

  void setOnClick(std::function<void()> callback) { onClick_ = std::move(callback); }
  // Switches to the head-count look: count clamped to 1..3 filled dots in the colour.
  void setHeadCount(int count, uint32_t colour);
  int headCount() const { return headCount_; }
  uint32_t accent() const { return accent_; }
  // The narrowest head-count button whose caption, drawn under the text scale, ends before its first dot.
  static float widthForHeadCount(float textScale);
  bool isPressed() const { return pressed_; }

  void draw(visage::Canvas& canvas) override;
  void mouseDown(const visage::MouseEvent& e) override;
  void mouseUp(const visage::MouseEvent& e) override;

private:
  void drawHeadCount(visage::Canvas& canvas);
  void drawTransport(visage::Canvas& canvas);
  void drawPlain(visage::Canvas& canvas);
  void drawIcon(visage::Canvas& canvas);

  int32_t headCount_ = 0;
  uint32_t accent_ = 0xFFB65E45;
  bool pressed_ = false;
  std::function<void()> onClick_;
};
}  // namespace TessaloomUI
