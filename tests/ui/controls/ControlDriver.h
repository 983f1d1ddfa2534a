// Drives one control as a user would, through the same frame-host events a window delivers: presses, drags,
// double clicks, wheel, keys and typed text, and tells whether an event asked for a redraw.
#pragma once

#include "platform/visage/FrameHost.h"

#include <string>

namespace TessaloomTest
{
class ControlDriver
{
public:
  // Puts the control at (x, y) of a root frame large enough to hold it with room around it.
  ControlDriver(visage::Frame& control, float x, float y, float width, float height) : control_(control), origin_{x, y}
  {
    root_.setBounds(0, 0, x + width + 100, y + height + 100);
    root_.addChild(&control);
    control.setBounds(x, y, width, height);
    host_.takeDamage();
  }
  ~ControlDriver() { root_.removeChild(&control_); }

  visage::Frame& root() { return root_; }
  visage::FrameHost& host() { return host_; }

  // Positions are in the control's own coordinates. Each press is far in time from the previous one, so it is a
  // single click unless doubleClick() says otherwise.
  void press(float x, float y, int modifiers = 0, int button = visage::kMouseButtonLeft)
  {
    host_.mouseDown(at(x, y), button, modifiers, time_ += 1000);
  }
  void move(float x, float y, int modifiers = 0) { host_.mouseMove(at(x, y), modifiers); }
  void release(float x, float y, int modifiers = 0, int button = visage::kMouseButtonLeft)
  {
    host_.mouseUp(at(x, y), button, modifiers);
  }
  void click(float x, float y, int modifiers = 0)
  {
    press(x, y, modifiers);
    release(x, y, modifiers);
  }
  void drag(float x0, float y0, float x1, float y1, int modifiers = 0)
  {
    press(x0, y0, modifiers);
    move(x1, y1, modifiers);
    release(x1, y1, modifiers);
  }
  void doubleClick(float x, float y)
  {
    click(x, y);
    host_.mouseDown(at(x, y), visage::kMouseButtonLeft, 0, time_ += 100);
    release(x, y);
  }
  void wheel(float x, float y, float notches) { host_.mouseWheel(at(x, y), 0, notches, 0); }

  bool key(visage::KeyCode code, int modifiers = 0, char32_t character = 0)
  {
    visage::KeyEvent e;
    e.code = code;
    e.modifiers = modifiers;
    e.character = character;
    return host_.keyPress(e);
  }
  // Typed text, as the window delivers it after a key that no frame took.
  bool type(const std::string& utf8) { return host_.textInput(utf8); }
  void focusElsewhere() { host_.requestKeyboardFocus(&root_); }

  // Whether anything asked for a redraw since the last call.
  bool takeRedraw()
  {
    const bool damaged = host_.hasDamage();
    host_.takeDamage();
    return damaged;
  }

private:
  visage::Point at(float x, float y) const { return {origin_.x + x, origin_.y + y}; }

  visage::Frame& control_;
  visage::Frame root_{"root"};
  visage::FrameHost host_{root_};
  visage::Point origin_;
  double time_ = 0;
};
}  // namespace TessaloomTest
