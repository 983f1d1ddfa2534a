// The window a Linux host gives a plug-in's view, mapped on the X server DISPLAY names, with the host's own
// connection to that server.
// Include it after GoogleTest and the SDK: the X headers' macros (None, Bool, Status) would break them.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>

namespace vst3test
{
class HostWindow
{
public:
  // Without a server to reach, display stays null and there is no window.
  HostWindow(unsigned width, unsigned height) : display(XOpenDisplay(nullptr))
  {
    if (display == nullptr)
      return;
    window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, width, height, 0, 0, 0);
    XMapWindow(display, window);
    XSync(display, False);
  }
  ~HostWindow()
  {
    if (display == nullptr)
      return;
    XDestroyWindow(display, window);
    XCloseDisplay(display);
  }
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  // The window as IPlugView::attached takes it.
  void* Id() const { return reinterpret_cast<void*>(static_cast<uintptr_t>(window)); }

  Display* const display;
  ::Window window = 0;
};
}  // namespace vst3test
