// The window capture in-process: opaque output whatever the frames' alpha, and every failure leaving no file.
#include <gtest/gtest.h>

#include "app/WindowCapture.h"
#include "platform/visage/ApplicationEditor.h"
#include "tests/PrivateXServerSuite.h"
#include "tests/app/ProgramRunner.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <filesystem>

namespace
{
namespace fs = std::filesystem;

// Draws a half-transparent red frame in a window on a private X server, captures the window to a
// PNG and decodes the file to check size, alpha and colour. The fixture empties its folder and
// attaches the frame before each test, and closes the editor afterwards. The failure test relies
// on that empty folder to show that refused captures left nothing behind.
class HalfRed : public visage::Frame
{
public:
  HalfRed() : Frame("halfRed") {}
  void draw(visage::Canvas& canvas) override
  {
    canvas.setColour(0x80FF0000);
    canvas.rectangle(0, 0, width(), height());
  }
};

class WindowCapture : public PrivateXServerSuite<WindowCapture>
{
public:
  static constexpr const char* kScreen = "1024x768x24";

protected:
  void SetUp() override
  {
    REQUIRE_PRIVATE_X_SERVER(server);
    folder = fs::path(std::getenv("TMPDIR")) / "capture";
    // A shot.png left by an earlier test would make the final is_empty check fail.
    fs::remove_all(folder);
    fs::create_directories(folder);
    editor.addChild(&red);
    // Covers only the top left 40 by 30 of the 120 by 90 window, so (10, 10) is red and (100, 80)
    // is bare background.
    red.setBounds(0, 0, 40, 30);
  }
  void TearDown() override { editor.close(); }

  fs::path folder;
  visage::ApplicationEditor editor;
  HalfRed red;
};

TEST_F(WindowCapture, EveryPixelIsOpaqueAndShowsWhatTheWindowShows)
{
  ASSERT_TRUE(editor.show(120, 90, "capture"));
  const fs::path file = folder / "shot.png";
  std::string error;
  ASSERT_TRUE(CaptureWindowToPng(&editor, file.c_str(), &error)) << error;
  const auto png = DecodePngFile(file.string());
  ASSERT_TRUE(png);
  ASSERT_EQ(png->width, 120);
  ASSERT_EQ(png->height, 90);
  for (std::size_t i = 3; i < png->rgba.size(); i += 4)
    ASSERT_EQ(png->rgba[i], 255) << i;
  // Half-transparent red over the window's black.
  const uint32_t inside = png->argb(10, 10);
  // Alpha 0x80 is 128 of 255, so full red over black blends to about 128, give or take rounding.
  EXPECT_NEAR(static_cast<int>((inside >> 16) & 0xFF), 128, 2);
  EXPECT_EQ(inside & 0xFFFF, 0u);
  EXPECT_EQ(png->argb(100, 80), 0xFF000000u);
}

TEST_F(WindowCapture, FailuresReturnFalseAndWriteNothing)
{
  const fs::path file = folder / "never.png";
  EXPECT_FALSE(CaptureWindowToPng(&editor, file.c_str()));  // no window open
  EXPECT_FALSE(CaptureWindowToPng(nullptr, file.c_str()));
  ASSERT_TRUE(editor.show(120, 90, "capture"));
  EXPECT_FALSE(CaptureWindowToPng(&editor, nullptr));
  EXPECT_FALSE(CaptureWindowToPng(&editor, ""));
  std::string error;
  EXPECT_FALSE(CaptureWindowToPng(&editor, (folder / "missing" / "x.png").c_str(), &error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(fs::is_empty(folder));
}
}  // namespace
