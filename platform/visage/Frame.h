// The frame: a rectangle of the user interface with children, drawing and input handlers. Frames form a tree
// under one top-level frame whose FrameHost routes input and collects redraw requests.
#pragma once

#include "platform/visage/Canvas.h"
#include "platform/visage/Events.h"
#include "platform/visage/Geometry.h"

#include <memory>
#include <string>
#include <vector>

namespace visage
{
class FrameHost;

class Frame
{
public:
  Frame();
  explicit Frame(std::string name);
  // Leaves its parent and releases its children (destroying those it owns).
  virtual ~Frame();
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  const std::string& name() const { return name_; }

  // Tree. Children added later lie on top of earlier ones; on-top children lie above all the others and are hit
  // first. A child belongs to one parent: adding it elsewhere moves it.
  void addChild(Frame* child, bool makeVisible = true);
  void addChild(std::unique_ptr<Frame> child, bool makeVisible = true);  // owned: destroyed with this frame
  void removeChild(Frame* child);  // destroys it when owned
  void removeAllChildren();
  const std::vector<Frame*>& children() const { return children_; }
  Frame* parent() const { return parent_; }
  bool isAncestorOf(const Frame* other) const;

  // Bounds in logical units relative to the parent. resized() runs when the size changes.
  void setBounds(float x, float y, float width, float height);
  void setBounds(const Bounds& bounds) { setBounds(bounds.x, bounds.y, bounds.width, bounds.height); }
  void setTopLeft(float x, float y) { setBounds(x, y, bounds_.width, bounds_.height); }
  const Bounds& bounds() const { return bounds_; }
  Bounds localBounds() const { return {0, 0, bounds_.width, bounds_.height}; }
  float x() const { return bounds_.x; }
  float y() const { return bounds_.y; }
  float width() const { return bounds_.width; }
  float height() const { return bounds_.height; }
  Point positionInWindow() const;  // top-left relative to the top-level frame
  Point toLocal(Point windowPoint) const { return windowPoint - positionInWindow(); }

  void setVisible(bool visible);
  bool isVisible() const { return visible_; }
  bool isShowing() const;  // visible and every ancestor visible
  void setOnTop(bool onTop);
  bool isOnTop() const { return onTop_; }
  // Opacity of the frame with its children, 0..1.
  void setAlphaTransparency(float alpha);
  float alphaTransparency() const { return alpha_; }

  // Asks for the frame to be drawn again; requests are coalesced into the next frame of the window.
  void redraw();
  // A cached frame keeps its own drawing in a layer that is repainted only after its own redraw(); children
  // still draw on their own.
  void setCached(bool cached);
  bool isCached() const { return cached_; }

  // How much larger than its designed size text in this frame and its children is drawn: the frame's own scale
  // when set, else its parent's, else 1. Setting 0 goes back to the parent's.
  void setTextScale(float scale);
  float textScale() const;

  // An ignoring frame is skipped by hit tests; with passToChildren its children can still be hit.
  void setIgnoresMouseEvents(bool ignore, bool passToChildren = false);
  bool ignoresMouseEvents() const { return ignoresMouse_; }
  bool passesMouseToChildren() const { return passToChildren_; }

  // Keyboard.
  void setAcceptsKeystrokes(bool accepts) { acceptsKeystrokes_ = accepts; }
  bool acceptsKeystrokes() const { return acceptsKeystrokes_; }
  void requestKeyboardFocus();
  bool hasKeyboardFocus() const;

  // Asks the window to show this cursor now.
  void setCursorStyle(MouseCursor cursor);

  // The host of the tree this frame is in (null while detached), and its display scale (1 when detached).
  FrameHost* host() const;
  float dpiScale() const;

  // Drawing and layout.
  virtual void draw(Canvas& canvas) {}
  virtual void resized() {}

  // Mouse. Positions are relative to this frame. A press, its drags and its release go to the frame that took
  // the press. An unhandled wheel (false) goes to the parent.
  virtual void mouseEnter(const MouseEvent& e) {}
  virtual void mouseExit(const MouseEvent& e) {}
  virtual void mouseDown(const MouseEvent& e) {}
  virtual void mouseUp(const MouseEvent& e) {}
  virtual void mouseMove(const MouseEvent& e) {}
  virtual void mouseDrag(const MouseEvent& e) {}
  virtual bool mouseWheel(const MouseEvent& e) { return false; }

  // Keyboard: to the focused frame, then up its parents until one handles it (true).
  virtual bool keyPress(const KeyEvent& e) { return false; }
  virtual bool keyRelease(const KeyEvent& e) { return false; }
  virtual bool receivesTextInput() { return false; }
  virtual void textInput(const std::string& utf8) {}
  virtual void focusChanged(bool hasFocus) {}

  // Files dragged from other programs. A frame that receives them gets the drag when every file's name matches
  // the extension pattern (an ECMAScript regular expression searched in the name) and, for several files, when
  // it receives multiple files.
  virtual bool receivesDragDropFiles() { return false; }
  virtual std::string dragDropFileExtensionRegex() { return ".*"; }
  virtual bool receivesMultipleDragDropFiles() { return false; }
  virtual void dragFilesEnter(const std::vector<std::string>& paths) {}
  virtual void dragFilesMove(const Point& position) {}
  virtual void dragFilesExit() {}
  virtual void dropFiles(const std::vector<std::string>& paths) {}

  // Children in drawing order: ordinary children first, then on-top ones; within each, order of adding.
  std::vector<Frame*> childrenInDrawOrder() const;

private:
  friend class FrameHost;
  friend class FrameRenderer;
  void detachFromParent();
  // Draws the frame's own content, through its cached layer when it is cached and the canvas paints.
  void drawWith(Canvas& canvas, class RasterCanvas* raster);
  void invalidate();  // tells the host that this frame's area changed

  std::string name_;
  Frame* parent_ = nullptr;
  FrameHost* host_ = nullptr;  // set on the top-level frame only
  std::vector<Frame*> children_;
  std::vector<std::unique_ptr<Frame>> owned_;
  Bounds bounds_;
  bool visible_ = true;
  bool onTop_ = false;
  float alpha_ = 1.0f;
  float textScale_ = 0.0f;  // 0: the parent's
  float layerTextScale_ = 1.0f;  // the text scale the cached layer was drawn at
  bool cached_ = false;
  bool needsOwnDraw_ = true;
  bool ignoresMouse_ = false;
  bool passToChildren_ = false;
  bool acceptsKeystrokes_ = false;
  std::unique_ptr<Image> layer_;  // the cached drawing, in device pixels
};
}  // namespace visage
