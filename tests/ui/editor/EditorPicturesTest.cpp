// Offscreen pictures of the whole editor: every page at the minimum, the default and the maximum size, written as
// PNG files to the build folder and read back to check what the frame tree guarantees on each of them.
#include "EditorFixture.h"

#include "platform/visage/FrameRenderer.h"
#include "platform/visage/Image.h"
#include "tests/ui/editor/EditorPages.h"
#include "ui/controls/ControlLook.h"
#include "ui/controls/SegmentedControl.h"
#include "ui/panels/Panel.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>

namespace TessaloomTest
{
namespace
{
using TessaloomUI::TessaloomEditor;

constexpr uint32_t kPageColours[] = {0xFFB65E45, 0xFFB58856, 0xFFD4A44A, 0xFF7E9AA7};
constexpr const char* kPictureNames[] = {"grain", "texture", "synth", "fx"};

class EditorPictures : public EditorFixture, public ::testing::WithParamInterface<EditorSize>
{
};

TEST_P(EditorPictures, EveryPageRendersOpaqueWithItsFramesInPlace)
{
  const auto [W, H] = GetParam();
  open();
  editor->setBounds(0, 0, static_cast<float>(W), static_cast<float>(H));
  editor->showDisplay(kDisplayAllValues);
  const std::filesystem::path folder = TESSALOOM_EDITOR_PICTURES;
  std::filesystem::create_directories(folder);

  const float s = std::min(static_cast<float>(H) / 750.0f, static_cast<float>(W - 32) / 1200.0f);
  const float g = 14.0f * s;
  const float hh = 60.0f * s;
  const float left = 16.0f + g;
  const float pageTop = hh + g / 2.0f + 140.0f * s * 1.1f + 20.0f * s;

  for (int page = 0; page < 4; ++page)
  {
    SCOPED_TRACE(kPictureNames[page]);
    // As the user chooses it: a press in the page's segment.
    TessaloomUI::SegmentedControl* pages = &header().pageSelector();
    visage::MouseEvent press;
    press.position = {pages->width() / 5.0f * (static_cast<float>(page) + 0.5f), pages->height() / 2.0f};
    press.button = visage::kMouseButtonLeft;
    pages->mouseDown(press);
    ASSERT_EQ(pages->selectedIndex, page);

    const std::string path = (folder / ("editor-" + std::string(kPictureNames[page]) + "-" + std::to_string(W) + "x" +
                                        std::to_string(H) + ".png"))
                               .string();
    ASSERT_TRUE(visage::renderFrameToPng(*editor, path, 1.0f)) << path;
    std::string error;
    const auto picture = visage::Image::loadPngFile(path, &error);
    ASSERT_TRUE(picture.has_value()) << error;
    ASSERT_EQ(picture->width(), W);
    ASSERT_EQ(picture->height(), H);
    int translucent = 0;
    for (uint32_t p : picture->pixels())
      translucent += (p >> 24) != 0xFFu;
    EXPECT_EQ(translucent, 0) << "the editor covers its whole window";

    // The window's background left of the dark band, the band between it and the page, the header's bottom line.
    EXPECT_EQ(picture->straightPixel(8, H / 2), TessaloomEditor::kBackgroundColour);
    EXPECT_EQ(picture->straightPixel(static_cast<int>(left - 6.0f * s),
                                     static_cast<int>((pageTop + static_cast<float>(H)) / 2.0f)),
              0xFF39332Bu);
    EXPECT_EQ(picture->straightPixel(20, static_cast<int>(hh) - 1), 0xFF0E0A06u);
    // The chosen page's tab is underlined in its colour.
    const visage::Bounds tabs = boundsIn(*editor, *pages);
    const float segment = tabs.width / 5.0f;
    EXPECT_EQ(picture->straightPixel(static_cast<int>(tabs.x + segment * (static_cast<float>(page) + 0.5f)),
                                     static_cast<int>(tabs.y + tabs.height - 2.0f)),
              kPageColours[page]);
    // The OUTPUT column's "MASTER" header, wherever the GRAIN page's layout puts the column; its accent bar sits
    // in the title row, which grows and shrinks with the title's text.
    const visage::Bounds master = boundsIn(*editor, masterStrip().panel());
    const float titleRow = TessaloomUI::textRowScale(editor->textScale(), 15.0f);
    if (page == 0 && master.width > 0)
      EXPECT_EQ(picture->straightPixel(static_cast<int>(master.x) + 15, static_cast<int>(master.y + 21.0f * titleRow)),
                0xFF8A735Eu);
    else
      EXPECT_FALSE(page != 0 && masterStrip().isVisible()) << "the column shows on the GRAIN page only";
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, EditorPictures,
                         ::testing::Values(EditorSize{680, 660}, EditorSize{1280, 752}, EditorSize{2400, 1500}),
                         [](const ::testing::TestParamInfo<EditorSize>& size)
                         { return std::to_string(size.param.width) + "x" + std::to_string(size.param.height); });
}  // namespace
}  // namespace TessaloomTest
