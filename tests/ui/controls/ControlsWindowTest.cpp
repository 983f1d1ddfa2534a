// Controls in a real X11 window under a private Xvfb server, driven with XTest as a user would: a slider dragged,
// a numeric field clicked and typed into, a string field named; the owner's callbacks receive the values.
// Skipped when no Xvfb binary is installed.
// GoogleTest comes before the X headers, whose macros (None, Bool) would break it.
#include <gtest/gtest.h>

#include "platform/visage/ApplicationEditor.h"
#include "tests/PrivateXServerSuite.h"
#include "tests/WindowPump.h"
#include "ui/controls/NumericField.h"
#include "ui/controls/Slider.h"
#include "ui/controls/StringField.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <unistd.h>

namespace
{
class ControlsWindow : public testing::Test
{
protected:
  void SetUp() override
  {
    server.start("640x480x24");
    REQUIRE_PRIVATE_X_SERVER(server);
    probe = XOpenDisplay(nullptr);
    ASSERT_NE(probe, nullptr);
  }
  void TearDown() override
  {
    editor.close();
    if (probe)
      XCloseDisplay(probe);
  }

  bool show()
  {
    std::string error;
    if (!editor.show(320, 200, "controls test", &error))
    {
      ADD_FAILURE() << error;
      return false;
    }
    const bool viewable = pumpUntil(
      [&]
      {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(probe, editor.window()->nativeWindow(), &attributes) &&
               attributes.map_state == IsViewable;
      });
    ::Window child = 0;
    XTranslateCoordinates(probe, editor.window()->nativeWindow(), DefaultRootWindow(probe), 0, 0, &originX, &originY,
                          &child);
    return viewable;
  }
  template <typename Condition> bool pumpUntil(Condition condition)
  {
    return PumpWindowUntil(*editor.window(), condition);
  }
  void moveTo(int x, int y) { XTestFakeMotionEvent(probe, -1, originX + x, originY + y, CurrentTime); }
  void button(bool down) { XTestFakeButtonEvent(probe, 1, down ? True : False, CurrentTime); }
  void key(KeySym sym)
  {
    const KeyCode code = XKeysymToKeycode(probe, sym);
    XTestFakeKeyEvent(probe, code, True, CurrentTime);
    XTestFakeKeyEvent(probe, code, False, CurrentTime);
  }

  PrivateXServer server;
  Display* probe = nullptr;
  visage::ApplicationEditor editor;
  int originX = 0, originY = 0;
};

TEST_F(ControlsWindow, XTestDragMovesTheSliderAndTypingSetsTheNumericField)
{
  TessaloomUI::Slider slider;  // track from x 28 to 228 in the window
  std::vector<float> sliderValues;
  slider.setOnValueChange([&](float v) { sliderValues.push_back(v); });
  TessaloomUI::NumericField bpm;
  bpm.setRange(20, 300, 120);
  std::vector<float> bpmValues;
  bpm.setOnValueChange([&](float v) { bpmValues.push_back(v); });
  editor.addChild(&slider);
  editor.addChild(&bpm);
  slider.setBounds(20, 20, 216, 40);
  bpm.setBounds(20, 100, 80, 30);
  ASSERT_TRUE(show());

  moveTo(78, 40);  // a quarter along the track
  button(true);
  moveTo(178, 45);  // three quarters
  button(false);
  XFlush(probe);
  ASSERT_TRUE(pumpUntil([&] { return !slider.isDragging() && sliderValues.size() >= 2; }));
  EXPECT_FLOAT_EQ(sliderValues.front(), 0.25f);
  EXPECT_FLOAT_EQ(sliderValues.back(), 0.75f);
  EXPECT_FLOAT_EQ(slider.value, 0.75f);

  moveTo(60, 115);
  button(true);
  button(false);
  XFlush(probe);
  ASSERT_TRUE(pumpUntil([&] { return bpm.isEditing(); }));
  for (KeySym sym : {XK_2, XK_5, XK_period, XK_5, XK_Return})
    key(sym);
  XFlush(probe);
  ASSERT_TRUE(pumpUntil([&] { return !bpm.isEditing(); }));
  EXPECT_EQ(bpmValues, (std::vector<float>{25.5f}));
  EXPECT_EQ(bpm.displayText(), "25.50");
}

TEST_F(ControlsWindow, TypedNameReachesTheOwnerAndEscapeCancels)
{
  TessaloomUI::StringField name;
  std::vector<std::string> commits;
  int cancels = 0;
  name.onCommit = [&](const std::string& text) { commits.push_back(text); };
  name.onCancel = [&] { ++cancels; };
  editor.addChild(&name);
  name.setBounds(20, 20, 160, 22);
  ASSERT_TRUE(show());
  moveTo(100, 30);  // X sends keys to the window under the pointer while no window manager runs

  name.beginEdit("Set");
  for (KeySym sym : {XK_space, XK_A, XK_BackSpace, XK_b, XK_Return})
  {
    if (sym == XK_A)
    {
      XTestFakeKeyEvent(probe, XKeysymToKeycode(probe, XK_Shift_L), True, CurrentTime);
      key(XK_a);
      XTestFakeKeyEvent(probe, XKeysymToKeycode(probe, XK_Shift_L), False, CurrentTime);
      continue;
    }
    key(sym);
  }
  XFlush(probe);
  ASSERT_TRUE(pumpUntil([&] { return !name.isEditing(); }));
  EXPECT_EQ(commits, (std::vector<std::string>{"Set b"}));

  name.beginEdit("Other");
  key(XK_x);
  key(XK_Escape);
  XFlush(probe);
  ASSERT_TRUE(pumpUntil([&] { return !name.isEditing(); }));
  EXPECT_EQ(commits.size(), 1u);
  EXPECT_EQ(cancels, 1);
}
}  // namespace
