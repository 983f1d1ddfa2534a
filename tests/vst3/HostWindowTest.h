// A test fixture base for editor tests under a private Xvfb server: the suite starts the server, each test opens a
// display and maps the parent window a Linux host gives the editor. Skips when no Xvfb is installed.
// Include it after GoogleTest and the SDK: the X headers' macros (None, Bool, Status) would break them.
#pragma once

#include "tests/PrivateXServerSuite.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdint>

namespace vst3test
{
// Derived names its screen ("WxHxDepth") and parent window size as kScreen, kParentWidth and kParentHeight.
template <class Derived, class Base = testing::Test> class HostWindowTest : public PrivateXServerSuite<Derived, Base>
{
protected:
  void SetUp() override
  {
    REQUIRE_PRIVATE_X_SERVER(this->server);
    display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, Derived::kParentWidth,
                                 Derived::kParentHeight, 0, 0, 0);
    XMapWindow(display, parent);
    XSync(display, False);
  }
  void TearDown() override
  {
    if (!display)
      return;
    XDestroyWindow(display, parent);
    XCloseDisplay(display);
  }

  // The parent window as IPlugView::attached takes it.
  void* ParentId() const { return reinterpret_cast<void*>(static_cast<uintptr_t>(parent)); }

  Display* display = nullptr;
  ::Window parent = 0;
};
}  // namespace vst3test
