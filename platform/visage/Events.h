// Mouse, keyboard and cursor vocabulary that the frame tree hands to its frames.
#pragma once

#include "platform/visage/Geometry.h"

#include <cstdint>
#include <string>

namespace visage
{
class Frame;

// Mouse buttons, as single bits so that a button state can hold several.
enum MouseButton : int
{
  kMouseButtonNone = 0,
  kMouseButtonLeft = 1,
  kMouseButtonMiddle = 2,
  kMouseButtonRight = 4,
};

// Modifier flags. Ctrl is the control-click modifier that turns a left press into a context press on Linux;
// the macOS control flag exists for code written against both systems and is never set here.
enum Modifier : int
{
  kModifierShift = 1,
  kModifierAlt = 2,
  kModifierCtrl = 4,
  kModifierMacCtrl = 8,
  kModifierMeta = 16,
};

enum class MouseCursor
{
  Arrow,
  TextBeam,
  PointingHand,
  LeftRightResize,
  UpDownResize,
  Crosshair,
  Dragging,
};

struct MouseEvent
{
  Point position;  // relative to the frame that receives the event
  Point windowPosition;  // relative to the top-level frame
  int button = kMouseButtonNone;  // the button that was pressed or released (none for moves and wheel)
  int buttonState = kMouseButtonNone;  // every button held while the event happened
  int modifiers = 0;
  int repeatClickCount = 1;  // 2 for a double click, 3 for a triple click
  float wheelDeltaX = 0.0f;  // wheel notches, positive to the right
  float wheelDeltaY = 0.0f;  // wheel notches, positive upwards (away from the user)
  Frame* frame = nullptr;

  float x() const { return position.x; }
  float y() const { return position.y; }
  bool isLeftButton() const { return button == kMouseButtonLeft; }
  bool isRightButton() const { return button == kMouseButtonRight; }
  bool isShiftDown() const { return (modifiers & kModifierShift) != 0; }
  bool isAltDown() const { return (modifiers & kModifierAlt) != 0; }
  bool isCtrlDown() const { return (modifiers & kModifierCtrl) != 0; }
  // Right button, or left button with the control-click modifier.
  bool isContextClick() const { return isRightButton() || (isLeftButton() && isCtrlDown()); }
};

enum class KeyCode
{
  Unknown,
  Character,  // a printable key; see KeyEvent::character
  Backspace,
  Delete,
  Enter,
  KeypadEnter,
  Escape,
  Tab,
  Space,
  Left,
  Right,
  Up,
  Down,
  Home,
  End,
  PageUp,
  PageDown,
};

struct KeyEvent
{
  KeyCode code = KeyCode::Unknown;
  char32_t character = 0;  // the key's character for KeyCode::Character (lower case unless Shift gives another)
  int modifiers = 0;
  bool isRepeat = false;

  bool isShiftDown() const { return (modifiers & kModifierShift) != 0; }
  bool isCtrlDown() const { return (modifiers & kModifierCtrl) != 0; }
  bool isAltDown() const { return (modifiers & kModifierAlt) != 0; }
};
}  // namespace visage
