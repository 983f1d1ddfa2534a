// The status banner alone: the line it draws beside its close sign, and the click that dismisses it.
#include "ui/editor/StatusBanner.h"

#include "platform/visage/FrameRenderer.h"
#include "tests/ui/controls/DisplayTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace TessaloomTest
{
namespace
{
TEST(StatusBanner, DrawsItsLineBesideTheCloseSignAndDismissesOnAClick)
{
  int dismissed = 0;
  TessaloomUI::StatusBanner banner({0xFFE05040, 0x60000000, 0xFFFFFFFF, 0xB0FFFFFF}, [&] { ++dismissed; });
  banner.setBounds(0, 0, 360, 26);
  struct Case
  {
    const char* text;
    std::vector<std::string> drawn;
  };
  for (const Case& c :
       {Case{"", {"\xC3\x97"}}, Case{"Couldn't load: kick.wav", {"Couldn't load: kick.wav", "\xC3\x97"}}})
  {
    banner.setText(c.text);
    EXPECT_EQ(banner.text(), c.text);
    displaytest::PathRecordingCanvas canvas;
    visage::FrameRenderer::drawTree(banner, canvas);
    EXPECT_EQ(canvas.texts(), c.drawn) << c.text;
  }
  EXPECT_EQ(dismissed, 0);
  banner.mouseDown({});
  EXPECT_EQ(dismissed, 1);
}
}  // namespace
}  // namespace TessaloomTest
