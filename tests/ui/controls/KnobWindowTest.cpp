// A knob in a real X11 window under a private Xvfb server: an XTest drag turns it, and the new value is read
// back. Skipped when no Xvfb binary is installed.
// GoogleTest comes before the X headers, whose macros (None, Bool) would break it.
#include <gtest/gtest.h>

#include "platform/visage/ApplicationEditor.h"
#include "tests/PrivateXServerSuite.h"
#include "tests/WindowPump.h"
#include "ui/controls/Knob.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstring>
#include <unistd.h>

namespace
{
TEST(KnobWindow, XTestDragTurnsTheKnob)
{
  PrivateXServer server;
  server.start("640x480x24");
  REQUIRE_PRIVATE_X_SERVER(server);
  Display* probe = XOpenDisplay(nullptr);
  ASSERT_NE(probe, nullptr);

  visage::ApplicationEditor editor;
  TessaloomUI::Knob knob;
  knob.label = "Size";
  knob.style = 1;
  std::vector<float> reported;
  int dragEnds = 0;
  knob.setOnValueChange([&](float v) { reported.push_back(v); });
  knob.setOnDragEnd([&] { ++dragEnds; });
  editor.addChild(&knob);
  knob.setBounds(40, 30, 60, 90);
  std::string error;
  ASSERT_TRUE(editor.show(200, 160, "knob test", &error)) << error;

  auto pumpUntil = [&](auto condition) { return PumpWindowUntil(*editor.window(), condition); };
  ASSERT_TRUE(pumpUntil(
    [&]
    {
      XWindowAttributes attributes{};
      return XGetWindowAttributes(probe, editor.window()->nativeWindow(), &attributes) &&
             attributes.map_state == IsViewable;
    }));

  int rx = 0, ry = 0;
  ::Window child = 0;
  XTranslateCoordinates(probe, editor.window()->nativeWindow(), DefaultRootWindow(probe), 0, 0, &rx, &ry, &child);
  XTestFakeMotionEvent(probe, -1, rx + 70, ry + 70, CurrentTime);
  XTestFakeButtonEvent(probe, 1, True, CurrentTime);
  XTestFakeMotionEvent(probe, -1, rx + 75, ry + 20, CurrentTime);  // 50 pixels up: a quarter of the range
  XTestFakeButtonEvent(probe, 1, False, CurrentTime);
  XFlush(probe);
  ASSERT_TRUE(pumpUntil([&] { return dragEnds == 1; }));
  EXPECT_FLOAT_EQ(knob.value(), 0.25f);
  ASSERT_FALSE(reported.empty());
  EXPECT_FLOAT_EQ(reported.back(), 0.25f);

  editor.close();
  XCloseDisplay(probe);
}
}  // namespace
