// The editor's status banners alone, over a plain frame: the live-input caution once per opening, which the
// editor's own openings hold back (EditorBannerTest covers the rest through the editor).
#include "ui/editor/StatusBanners.h"

#include "platform/visage/FrameHost.h"
#include "tests/ui/editor/CardsInTree.h"
#include "ui/editor/StatusBanner.h"

#include <gtest/gtest.h>

namespace TessaloomTest
{
namespace
{
using TessaloomUI::StatusBanners;

class StatusBannersTest : public ::testing::Test
{
protected:
  StatusBannersTest() { editor.setBounds(0, 0, 1200, 750); }

  void click(float x, float y)
  {
    visage::FrameHost window(editor);
    window.mouseDown({x, y}, visage::kMouseButtonLeft, 0, 0.0);
    window.mouseUp({x, y}, visage::kMouseButtonLeft, 0);
  }

  visage::Frame editor;
  StatusBanners banners{editor, [] { return int64_t{0}; }};
};

TEST_F(StatusBannersTest, TheLiveCautionShowsOncePerStandaloneOpeningUntilTheUserDismissesIt)
{
  TessaloomUI::StatusBanner& caution = banners.liveCaution();
  EXPECT_EQ(caution.text(), "Live Mode uses your audio input \xE2\x80\x94 use headphones to avoid feedback.");
  banners.open(false, false);
  EXPECT_FALSE(banners.showLiveCaution()) << "only the standalone program uses the live input directly";
  EXPECT_FALSE(caution.isVisible());

  banners.open(true, false);
  EXPECT_TRUE(banners.showLiveCaution());
  EXPECT_TRUE(caution.isVisible());
  EXPECT_EQ(boundsIn(editor, caution), (visage::Bounds{16, 66, 460, 26}));
  caution.setVisible(false);
  EXPECT_FALSE(banners.showLiveCaution()) << "once per opening";
  caution.setVisible(true);
  click(300, 70);
  EXPECT_FALSE(caution.isVisible());
  EXPECT_FALSE(banners.showLiveCaution());

  // A new opening warns again, until the user dismisses it there; one that counts it dismissed does not.
  banners.open(true, false);
  EXPECT_TRUE(banners.showLiveCaution());
  click(300, 70);
  EXPECT_FALSE(caution.isVisible());
  EXPECT_FALSE(banners.showLiveCaution()) << "dismissed";
  banners.open(true, true);
  EXPECT_FALSE(banners.showLiveCaution());
  EXPECT_FALSE(caution.isVisible());
}
}  // namespace
}  // namespace TessaloomTest
