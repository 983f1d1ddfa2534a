// Input routing and redraw bookkeeping for one frame tree: hit testing, hover, press capture, keyboard focus,
// file drags, cursor requests and the damaged area. A window feeds it platform events; tests feed it directly.
#pragma once

#include "platform/visage/Events.h"
#include "platform/visage/Frame.h"

#include <functional>
#include <string>
#include <vector>

namespace visage
{
// Requests of a frame as few rectangles to paint separately (see FrameHost::takeDamage).
std::vector<Bounds> coalesceDamage(const std::vector<Bounds>& requests);

class FrameHost
{
public:
  explicit FrameHost(Frame& root);
  ~FrameHost();
  FrameHost(const FrameHost&) = delete;
  FrameHost& operator=(const FrameHost&) = delete;

  Frame& root() { return root_; }

  float dpiScale() const { return dpiScale_; }
  void setDpiScale(float scale);

  // Mouse input, positions in the root's logical coordinates. timeMs is the event time used for repeated
  // clicks: a press of the same button within kDoubleClickMs and kDoubleClickDistance of the previous one
  // counts up the click count.
  static constexpr double kDoubleClickMs = 400.0;
  static constexpr float kDoubleClickDistance = 4.0f;
  void mouseMove(Point position, int modifiers);
  void mouseDown(Point position, int button, int modifiers, double timeMs);
  void mouseUp(Point position, int button, int modifiers);
  void mouseWheel(Point position, float deltaX, float deltaY, int modifiers);
  void mouseLeftWindow();

  // Keyboard input for the focused frame (or its parents); false when nobody handled it.
  bool keyPress(const KeyEvent& e);
  bool keyRelease(const KeyEvent& e);
  bool textInput(const std::string& utf8);

  // File drags: enter/move answer whether the frame under the pointer accepts the files.
  bool dragFilesEnter(Point position, const std::vector<std::string>& paths);
  bool dragFilesMove(Point position);
  void dragFilesExit();
  bool dropFiles(Point position, const std::vector<std::string>& paths);

  // Frame services.
  Frame* frameAt(Point position);  // the frame a press at this point would go to
  Frame* hoveredFrame() const { return hovered_; }
  Frame* pressedFrame() const { return pressed_; }
  Frame* keyboardFocus() const { return focused_; }
  void requestKeyboardFocus(Frame* frame);  // null clears the focus
  // Hands a press in progress to another frame, which then gets its drags and release (an opening menu).
  void transferPress(Frame* frame);
  void setCursorStyle(MouseCursor cursor);
  MouseCursor cursorStyle() const { return cursor_; }

  // Damage: the area (root coordinates) that must be drawn again, collected until taken. takeDamage gives it as
  // few rectangles, each to be painted on its own: two requests share a rectangle only when their union is not
  // much larger than they are, so that a meter and a knob far apart do not repaint everything between them.
  void invalidate(const Bounds& windowArea);
  void invalidateAll();
  bool hasDamage() const { return !damage_.empty(); }
  std::vector<Bounds> takeDamage();
  // The area (logical units squared) of every rectangle takeDamage has handed out: what has been repainted.
  double damagedArea() const { return damagedArea_; }

  // Work to run after the current event has been delivered (a menu removing itself, for example).
  void post(std::function<void()> task);
  void runPosted();

  // Notifications to the platform side.
  std::function<void()> onRedrawRequest;
  std::function<void(MouseCursor)> onCursorChange;
  std::function<void(Frame*)> onKeyboardFocusRequest;

  // Called by frames: a frame leaves the tree or hides; the host forgets it and its descendants.
  void forgetFrame(Frame& frame, bool destroying = false);

private:
  MouseEvent makeEvent(Frame* frame, Point windowPosition, int button, int modifiers) const;
  void setHovered(Frame* frame, Point position, int modifiers);
  Frame* dropTargetAt(Point position, const std::vector<std::string>& paths);

  Frame& root_;
  float dpiScale_ = 1.0f;
  Frame* hovered_ = nullptr;
  Frame* pressed_ = nullptr;
  Frame* focused_ = nullptr;
  Frame* dragTarget_ = nullptr;
  std::vector<std::string> dragPaths_;
  int buttonState_ = 0;
  int clickCount_ = 0;
  int lastClickButton_ = 0;
  double lastClickTime_ = -1e9;
  Point lastClickPosition_;
  MouseCursor cursor_ = MouseCursor::Arrow;
  int forgotten_ = 0;  // counts frames leaving the tree, so that event bubbling notices handlers removing frames
  std::vector<Bounds> damage_;
  double damagedArea_ = 0.0;
  std::vector<std::function<void()>> posted_;
};
}  // namespace visage
