// The status banners with a stepped clock: expiry, texts, placement, clicks, and the live-input caution.
#include "tests/ui/editor/EditorFixture.h"

#include "platform/visage/FrameHost.h"
#include "platform/visage/FrameRenderer.h"
#include "tests/ui/controls/DisplayTestSupport.h"

namespace TessaloomTest
{
namespace
{
class EditorBanners : public EditorFixture
{
protected:
  void SetUp() override
  {
    open();
    editor->clockMs = [this] { return now; };
  }
  std::vector<std::string> bannerTexts(visage::Frame& banner)
  {
    displaytest::PathRecordingCanvas canvas;
    visage::FrameRenderer::drawTree(banner, canvas);
    return canvas.texts();
  }
  int64_t now = 1000;
};

TEST_F(EditorBanners, LoadErrorShowsForFourSecondsAfterTheLatestShow)
{
  auto* banner = editor->loadStatusBanner;
  editor->showLoadError("kick.wav");
  EXPECT_TRUE(banner->isVisible());
  EXPECT_EQ(editor->bannerExpiry, 5000);
  EXPECT_EQ(bannerTexts(*banner), (std::vector<std::string>{"Couldn't load: kick.wav", "\xC3\x97"}));
  now = 4000;
  editor->showLoadError("snare.wav");
  now = 6999;
  EXPECT_FALSE(editor->expireLoadStatusBanner());
  EXPECT_TRUE(banner->isVisible());
  now = 8000;
  EXPECT_TRUE(editor->expireLoadStatusBanner());
  EXPECT_FALSE(banner->isVisible());
  EXPECT_FALSE(editor->expireLoadStatusBanner()) << "a hidden banner is left alone";
}

TEST_F(EditorBanners, SaveErrorShowsTheFileNameAfterEitherSeparator)
{
  struct Case
  {
    const char* path;
    const char* message;
  };
  for (const Case& c : {Case{"C:\\Presets/User/My Patch.tessapreset", "My Patch.tessapreset"},
                        Case{"/home/me/Presets\\Odd.tessapreset", "Odd.tessapreset"},
                        Case{"Bare.tessapreset", "Bare.tessapreset"}, Case{"", ""}, Case{"/dir/", ""}})
  {
    editor->showSaveError(c.path);
    EXPECT_EQ(editor->bannerPrefix, "Couldn't save: ");
    EXPECT_EQ(editor->bannerMessage, c.message) << c.path;
  }
  EXPECT_EQ(bannerTexts(*editor->loadStatusBanner).front(), "Couldn't save: ");
}

TEST_F(EditorBanners, BannersSitBelowTheHeaderAtEveryHeight)
{
  for (const auto& [height, y] : {std::pair{752.0f, 66.0f}, std::pair{300.0f, 34.0f}, std::pair{2000.0f, 124.0f}})
  {
    editor->setBounds(0, 0, 1200, height);
    EXPECT_EQ(editor->loadStatusBanner->bounds(), (visage::Bounds{16, y, 360, 26})) << height;
    EXPECT_EQ(editor->liveCautionBanner->bounds(), (visage::Bounds{16, y, 460, 26})) << height;
  }
}

TEST_F(EditorBanners, ClickHidesTheLoadBannerUntilTheNextShow)
{
  visage::FrameHost window(*editor);
  editor->showLoadError("x.wav");
  window.mouseDown({100, 70}, visage::kMouseButtonLeft, 0, 0.0);
  window.mouseUp({100, 70}, visage::kMouseButtonLeft, 0);
  EXPECT_FALSE(editor->loadStatusBanner->isVisible());
  EXPECT_EQ(editor->bannerExpiry, 5000) << "the expiry stays";
  now = 2000;
  editor->showLoadError("y.wav");
  EXPECT_TRUE(editor->loadStatusBanner->isVisible());
  EXPECT_EQ(editor->bannerExpiry, 6000);
}

TEST_F(EditorBanners, LiveCautionShowsOncePerOpeningInTheStandaloneProgramAndIsDismissable)
{
  EXPECT_FALSE(editor->showLiveCaution()) << "only the standalone program uses the live input directly";
  editor->standalone = true;
  int dismissed = 0;
  editor->onCautionDismissed = [&] { ++dismissed; };
  ASSERT_TRUE(editor->showLiveCaution());
  auto* banner = editor->liveCautionBanner;
  EXPECT_TRUE(banner->isVisible());
  EXPECT_EQ(bannerTexts(*banner).front(),
            "Live Mode uses your audio input \xE2\x80\x94 use headphones to avoid feedback.");
  EXPECT_FALSE(editor->showLiveCaution()) << "once per opening";

  {
    visage::FrameHost window(*editor);
    window.mouseDown({300, 70}, visage::kMouseButtonLeft, 0, 0.0);
    window.mouseUp({300, 70}, visage::kMouseButtonLeft, 0);
  }
  EXPECT_FALSE(banner->isVisible());
  EXPECT_TRUE(editor->cautionDismissed);
  EXPECT_EQ(dismissed, 1);
  EXPECT_FALSE(editor->showLiveCaution());

  // A new opening warns again, until the user dismisses it there.
  open();
  editor->standalone = true;
  EXPECT_TRUE(editor->showLiveCaution());
  editor->dismissLiveCaution();
  EXPECT_FALSE(editor->showLiveCaution());
}
}  // namespace
}  // namespace TessaloomTest

namespace TessaloomTest
{
namespace
{
TEST_F(EditorBanners, RendersTheBackgroundAndTheVisibleBannerOffscreen)
{
  editor->setBounds(0, 0, 600, 400);
  const visage::Image hidden = visage::renderFrameToImage(*editor, 1.0f);
  // Left of the dark band behind the waveform display and the pages.
  EXPECT_EQ(hidden.straightPixel(8, 60), TessaloomUI::TessaloomEditor::kBackgroundColour);
  editor->showLoadError("x.wav");
  const visage::Image shown = visage::renderFrameToImage(*editor, 1.0f);
  // Inside the banner's body, clear of its text and border (the banner sits at 16, 37 at this height).
  EXPECT_LE(displaytest::channelDistance(shown.straightPixel(300, 41), 0xFFE05040), 2);
  EXPECT_EQ(shown.straightPixel(10, 41), TessaloomUI::TessaloomEditor::kBackgroundColour);
}
}  // namespace
}  // namespace TessaloomTest
