// A test fixture base for editor tests under a private Xvfb server: the suite starts the server, each test opens a
// display and maps the parent window a Linux host gives the editor. Skips when no Xvfb is installed.
// Include it after GoogleTest and the SDK: the X headers' macros (None, Bool, Status) would break them.
#pragma once

#include "tests/PrivateXServerSuite.h"
#include "tests/vst3/HostWindow.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <optional>

namespace vst3test
{
// Derived names its screen ("WxHxDepth") and parent window size as kScreen, kParentWidth and kParentHeight.
template <class Derived, class Base = testing::Test> class HostWindowTest : public PrivateXServerSuite<Derived, Base>
{
protected:
  void SetUp() override
  {
    REQUIRE_PRIVATE_X_SERVER(this->server);
    host.emplace(Derived::kParentWidth, Derived::kParentHeight);
    ASSERT_NE(host->display, nullptr);
    display = host->display;
    parent = host->window;
  }
  void TearDown() override { host.reset(); }

  // The parent window as IPlugView::attached takes it.
  void* ParentId() const { return host->Id(); }

  std::optional<HostWindow> host;
  // The host window's connection and id, for the tests' own X calls.
  Display* display = nullptr;
  ::Window parent = 0;
};
}  // namespace vst3test
