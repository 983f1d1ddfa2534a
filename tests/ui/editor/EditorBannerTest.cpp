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
    EditorProbe::clockMs(*editor) = [this] { return now; };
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
  auto* banner = EditorProbe::loadStatusBanner(*editor);
  EditorProbe::showLoadError(*editor, "kick.wav");
  EXPECT_TRUE(banner->isVisible());
  EXPECT_EQ(EditorProbe::bannerExpiry(*editor), 5000);
  EXPECT_EQ(bannerTexts(*banner), (std::vector<std::string>{"Couldn't load: kick.wav", "\xC3\x97"}));
  now = 4000;
  EditorProbe::showLoadError(*editor, "snare.wav");
  now = 6999;
  EXPECT_FALSE(EditorProbe::expireLoadStatusBanner(*editor));
  EXPECT_TRUE(banner->isVisible());
  now = 8000;
  EXPECT_TRUE(EditorProbe::expireLoadStatusBanner(*editor));
  EXPECT_FALSE(banner->isVisible());
  EXPECT_FALSE(EditorProbe::expireLoadStatusBanner(*editor)) << "a hidden banner is left alone";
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
    EditorProbe::showSaveError(*editor, c.path);
    EXPECT_EQ(EditorProbe::bannerPrefix(*editor), "Couldn't save: ");
    EXPECT_EQ(EditorProbe::bannerMessage(*editor), c.message) << c.path;
  }
  EXPECT_EQ(bannerTexts(*EditorProbe::loadStatusBanner(*editor)).front(), "Couldn't save: ");
}

TEST_F(EditorBanners, BannersSitBelowTheHeaderAtEveryHeight)
{
  for (const auto& [height, y] : {std::pair{752.0f, 66.0f}, std::pair{300.0f, 34.0f}, std::pair{2000.0f, 124.0f}})
  {
    editor->setBounds(0, 0, 1200, height);
    EXPECT_EQ(EditorProbe::loadStatusBanner(*editor)->bounds(), (visage::Bounds{16, y, 360, 26})) << height;
    EXPECT_EQ(EditorProbe::liveCautionBanner(*editor)->bounds(), (visage::Bounds{16, y, 460, 26})) << height;
  }
}

TEST_F(EditorBanners, ClickHidesTheLoadBannerUntilTheNextShow)
{
  visage::FrameHost window(*editor);
  EditorProbe::showLoadError(*editor, "x.wav");
  window.mouseDown({100, 70}, visage::kMouseButtonLeft, 0, 0.0);
  window.mouseUp({100, 70}, visage::kMouseButtonLeft, 0);
  EXPECT_FALSE(EditorProbe::loadStatusBanner(*editor)->isVisible());
  EXPECT_EQ(EditorProbe::bannerExpiry(*editor), 5000) << "the expiry stays";
  now = 2000;
  EditorProbe::showLoadError(*editor, "y.wav");
  EXPECT_TRUE(EditorProbe::loadStatusBanner(*editor)->isVisible());
  EXPECT_EQ(EditorProbe::bannerExpiry(*editor), 6000);
}

TEST_F(EditorBanners, LiveCautionShowsOncePerOpeningInTheStandaloneProgramAndIsDismissable)
{
  EXPECT_FALSE(EditorProbe::showLiveCaution(*editor)) << "only the standalone program uses the live input directly";
  EditorProbe::standalone(*editor) = true;
  int dismissed = 0;
  EditorProbe::onCautionDismissed(*editor) = [&] { ++dismissed; };
  ASSERT_TRUE(EditorProbe::showLiveCaution(*editor));
  auto* banner = EditorProbe::liveCautionBanner(*editor);
  EXPECT_TRUE(banner->isVisible());
  EXPECT_EQ(bannerTexts(*banner).front(),
            "Live Mode uses your audio input \xE2\x80\x94 use headphones to avoid feedback.");
  EXPECT_FALSE(EditorProbe::showLiveCaution(*editor)) << "once per opening";

  {
    visage::FrameHost window(*editor);
    window.mouseDown({300, 70}, visage::kMouseButtonLeft, 0, 0.0);
    window.mouseUp({300, 70}, visage::kMouseButtonLeft, 0);
  }
  EXPECT_FALSE(banner->isVisible());
  EXPECT_TRUE(EditorProbe::cautionDismissed(*editor));
  EXPECT_EQ(dismissed, 1);
  EXPECT_FALSE(EditorProbe::showLiveCaution(*editor));

  // A new opening warns again, until the user dismisses it there.
  open();
  EditorProbe::standalone(*editor) = true;
  EXPECT_TRUE(EditorProbe::showLiveCaution(*editor));
  EditorProbe::dismissLiveCaution(*editor);
  EXPECT_FALSE(EditorProbe::showLiveCaution(*editor));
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
  EditorProbe::showLoadError(*editor, "x.wav");
  const visage::Image shown = visage::renderFrameToImage(*editor, 1.0f);
  // Inside the banner's body, clear of its text and border (the banner sits at 16, 37 at this height).
  EXPECT_LE(displaytest::channelDistance(shown.straightPixel(300, 41), 0xFFE05040), 2);
  EXPECT_EQ(shown.straightPixel(10, 41), TessaloomUI::TessaloomEditor::kBackgroundColour);
}
}  // namespace
}  // namespace TessaloomTest
