// The plug-in's editor window as every wrapper opens it: the application editor that draws the plug-in's
// background and reports resizes, its X11 window (top-level or embedded in a host's window), the plug-in's
// OnUIOpen and OnUIClose around it, and the idle timer on the window's loop.
#pragma once

#include "platform/iplug/IPlugAPIBase.h"
#include "platform/visage/ApplicationEditor.h"

#include <functional>
#include <memory>
#include <string>

namespace iplug
{
// UI thread only.
class EditorWindow
{
public:
  // idle runs every kIdleTimerPeriod on the window's loop while the window is open.
  EditorWindow(IPlugAPIBase& plug, std::function<void()> idle);
  ~EditorWindow();
  EditorWindow(const EditorWindow&) = delete;
  EditorWindow& operator=(const EditorWindow&) = delete;

  // Keys that no frame of the editor took (a program's shortcuts); true when used.
  std::function<bool(const visage::KeyEvent&)> onUnhandledKey;

  // A top-level window; the options give its logical size and placement, the plug-in its size limits. False
  // with a reason when there is no display. Takes the keyboard focus once open.
  bool OpenTopLevel(visage::WindowOptions options, std::string* error = nullptr);
  // A child of the host's X11 window at this logical size (limited); false with a reason when the display or the
  // parent is unusable. Leaves the keyboard focus to the host until the user clicks. ready runs once the window
  // exists, before the plug-in hears of it; when it returns false the window goes again and the open fails.
  bool OpenEmbedded(unsigned long parent, float width, float height, std::string* error = nullptr,
                    const std::function<bool(visage::Window&)>& ready = {});
  // OnUIClose, then the window goes. Nothing when closed.
  void Close();
  // OnUIClose alone: the window stays on the screen until Close, and neither it nor its idle timer calls the
  // plug-in again, so the plug-in may go first. A program that ends closes the X connection last, once the plug-in
  // has finished its saves: closing it waits for the X server. Nothing when the UI is not open.
  void CloseUI();

  visage::ApplicationEditor* Editor();
  visage::Window* Window();

private:
  class Root;
  std::unique_ptr<Root> MakeRoot();
  void Opened(bool takeFocus);

  IPlugAPIBase& mPlug;
  std::function<void()> mIdle;
  std::unique_ptr<Root> mRoot;
  int mIdleTimer = 0;
};
}  // namespace iplug
