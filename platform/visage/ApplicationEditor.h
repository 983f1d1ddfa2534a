// The top-level frame of an editor window: hosts the frame tree, keeps size limits, and opens the X11 window
// either on its own (standalone) or inside a host's window (plug-in editor).
#pragma once

#include "platform/visage/Frame.h"
#include "platform/visage/FrameHost.h"
#include "platform/visage/Window.h"

#include <functional>
#include <memory>
#include <string>

namespace visage
{
class ApplicationEditor : public Frame
{
public:
  ApplicationEditor();
  ~ApplicationEditor() override;

  FrameHost& frameHost() { return host_; }

  // Limits of the window's logical size, applied to the window and to setWindowSize.
  void setMinimumDimensions(float width, float height);
  void setMaximumDimensions(float width, float height);

  // Opens a top-level window of this logical size (clamped to the limits); false with a reason when there is
  // no display. The program then runs window()->runEventLoop().
  bool show(float width, float height, const std::string& title, std::string* error = nullptr);
  // The same with every window option (position, class); size and limits come from the options, clamped.
  bool show(WindowOptions options, std::string* error = nullptr);
  // Opens inside the host's window (an X11 window id); the host's run loop then calls window()->
  // processPendingEvents() when connectionFd() is readable and window()->tick() from its timer.
  bool showEmbedded(unsigned long parentWindow, float width, float height, std::string* error = nullptr);
  void close();
  Window* window() { return window_.get(); }

  // Resizes the frame (and the window, when open), clamped to the limits.
  void setWindowSize(float width, float height);
  // Runs after every change of the editor's size (window resizes included), with the new logical size.
  std::function<void(float width, float height)> onResize;

  void resized() override;

  // The whole tree rendered offscreen (the window's scale when open, else the host's).
  Image renderToImage();

private:
  FrameHost host_;
  std::unique_ptr<Window> window_;
  float minWidth_ = 1.0f, minHeight_ = 1.0f;
  float maxWidth_ = 16384.0f, maxHeight_ = 16384.0f;
};
}  // namespace visage
