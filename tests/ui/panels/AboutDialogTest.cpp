// About dialog: version line and build id, placement, tabs, links (through the real link opener and a recording
// fake xdg-open), and the credits cut to the dialog's height.
#include "ui/panels/AboutDialog.h"
#include "platform/os/OpenUrl.h"
#include "tests/platform/os/FakeXdgOpen.h"
#include "tests/ui/controls/ControlDriver.h"
#include "tests/ui/panels/PopupTestSupport.h"
#include "ui/panels/BuildId.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace
{
using KV::AboutDialog;
using KV::ProductInfo;

// Checks the About dialog by drawing it into a recording and clicking the rectangles it reports.
// The product info supplied here keeps the real name and version but has a fixed website and
// support address, so the expected links do not depend on the product's own. DialogFixture
// collects the opened links and counts the closes, while the last test passes links to the real
// opener with a fake xdg-open behind it. A test that changes tab or content draws again before it
// looks at the new text.
ProductInfo testInfo()
{
  ProductInfo info = KV::productInfo();
  info.website = "https://example.org/";
  info.supportAddress = "help@example.org";
  return info;
}

struct DialogFixture
{
  explicit DialogFixture(const ProductInfo& info, float w = 500, float h = 480)
    : dialog(info, {[this](const std::string& url) { urls.push_back(url); }, [this] { ++closes; }}),
      driver(dialog, 0, 0, w, h)
  {
    draw();
  }
  std::unique_ptr<popuptest::Recording> draw() { return popuptest::drawOwn(dialog); }
  // Clicks the middle of the rectangle. One with no size has no inside to hit, so a test of a
  // hidden link has to keep the rectangle from when it was shown.
  void click(const visage::Bounds& b) { driver.click(b.x + b.width / 2, b.y + b.height / 2); }

  // Declared before the dialog, whose callbacks write to these two members; the driver comes last
  // because it is built from the dialog. Members are constructed in this order and destroyed in
  // reverse.
  std::vector<std::string> urls;
  int closes = 0;
  AboutDialog dialog;
  TessaloomTest::ControlDriver driver;
};

TEST(AboutDialog, BuildIdIsTheSourceRevision)
{
  const std::string id = KV::kBuildId;
  ASSERT_FALSE(id.empty());
  // A build without a known revision may say "unknown"; any other id must be at least four
  // lowercase hexadecimal digits.
  if (id != "unknown")
  {
    EXPECT_GE(id.size(), 4u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
  }
  EXPECT_EQ(KV::productInfo().buildId, KV::kBuildId);
}

TEST(AboutDialog, VersionLineWithAndWithoutBuild)
{
  ProductInfo info = testInfo();
  info.buildId = "abc1234";
  EXPECT_EQ(AboutDialog(info, {}).versionLine(), "Version 1.1.15 (build abc1234)");
  // A null and an empty build id both drop the whole bracket. The version itself comes from the
  // real product info, so these strings change with it.
  info.buildId = nullptr;
  EXPECT_EQ(AboutDialog(info, {}).versionLine(), "Version 1.1.15");
  info.buildId = "";
  DialogFixture f(info);
  EXPECT_TRUE(f.draw()->hasText("Version 1.1.15"));
}

TEST(AboutDialog, PlacementInTheEditor)
{
  struct Case
  {
    float w, h;
    visage::Bounds expected;
  };
  // The dialog is at most 500 by 480, centred, with 8 pixels kept free on each side. At 1200 x 800
  // that gives x = (1200 - 500) / 2 = 350 and y = (800 - 480) / 2 = 160; at 300 x 300 the size is
  // 300 - 16 = 284. A width of 10 leaves less than nothing, so it becomes 0 and x is the middle,
  // 5.
  const Case cases[] = {
    {300, 300, {8, 8, 284, 284}},
    {1200, 800, {350, 160, 500, 480}},
    {16, 16, {8, 8, 0, 0}},
    {10, 600, {5, 60, 0, 480}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AboutDialog::placementIn(c.w, c.h), c.expected) << c.w << " x " << c.h;
}

TEST(AboutDialog, TabsLinksAndClose)
{
  DialogFixture f(testInfo());
  auto rec = f.draw();
  EXPECT_TRUE(rec->hasText("About Quillfen"));
  EXPECT_TRUE(rec->hasText("help@example.org"));
  f.click(f.dialog.websiteLink());
  f.click(f.dialog.supportLink());
  const std::vector<std::string> expected = {"https://example.org/", "mailto:help@example.org"};
  EXPECT_EQ(f.urls, expected);

  // Saved while the link is on show, because the credits tab empties the rectangle and the later
  // click must land where the link used to be.
  const visage::Bounds website = f.dialog.websiteLink();
  f.click(f.dialog.openSourceTabRect());
  EXPECT_EQ(f.dialog.currentTab(), AboutDialog::Tab::OpenSource);
  rec = f.draw();
  EXPECT_TRUE(f.dialog.websiteLink().isEmpty());
  EXPECT_TRUE(rec->hasText("This product is built on the shoulders of giants."));
  f.click(website);
  EXPECT_EQ(f.urls.size(), 2u) << "links do nothing on the credits tab";

  f.click(f.dialog.aboutTabRect());
  EXPECT_EQ(f.dialog.currentTab(), AboutDialog::Tab::About);
  f.draw();
  f.click(f.dialog.closeBox());
  EXPECT_EQ(f.closes, 1);
}

TEST(AboutDialog, EmptySupportAddressIsNeitherDrawnNorPressable)
{
  ProductInfo info = testInfo();
  info.supportAddress = "";
  DialogFixture f(info);
  EXPECT_TRUE(f.dialog.supportLink().isEmpty());
  const visage::Bounds website = f.dialog.websiteLink();
  // Aims just below the website link, where the support link stands when there is an address.
  f.driver.click(website.x + 10, website.bottom() + 11);
  EXPECT_TRUE(f.urls.empty());
  auto rec = f.draw();
  for (const auto* call : rec->callsIn("text", 0xFF66AAFF))
    EXPECT_NE(call->text, "mailto:");
  // The website is the one text left in the link colour.
  EXPECT_EQ(rec->callsIn("text", 0xFF66AAFF).size(), 1u);
}

TEST(AboutDialog, CreditsAreCutToTheDialogHeight)
{
  ProductInfo info = testInfo();
  // The blank line takes up a line's height but draws no text, so it is missing from the expected
  // lists.
  info.creditsText = "one\ntwo\n\nthree\nfour\nfive";
  // Body from 100 to h - 20; a line needs y + 18 <= bottom - 4.
  struct Case
  {
    float height;
    std::vector<std::string> shown;
  };
  // Lines are 18 high. At height 160 the limit is 140 - 4 = 136, which "two" reaches exactly (118
  // + 18); the blank line then moves "three" to 154, too low to fit. At 196 the limit is 172, so
  // "three" just fits.
  const Case cases[] = {
    {160, {"one", "two"}},  // bottom 140: lines at 100 and 118 fit
    {196, {"one", "two", "three"}},  // bottom 176: the line at 154 ends exactly at 172
    {400, {"one", "two", "three", "four", "five"}},  // the last line, without a newline, fits
  };
  for (const Case& c : cases)
  {
    DialogFixture f(info, 400, c.height);
    f.click(f.dialog.openSourceTabRect());
    std::vector<std::string> shown;
    const auto rec = f.draw();
    for (const auto* call : rec->callsIn("text", 0xFFCCCCEE))
      shown.push_back(call->text);
    EXPECT_EQ(shown, c.shown) << c.height;
  }
}

TEST(AboutDialog, RenderedCard)
{
  DialogFixture f(testInfo());
  // At scale 1 the image's pixels match the dialog's coordinates, so the points below can be read
  // straight from its 500 x 480 layout.
  const visage::Image image = visage::renderFrameToImage(f.dialog, 1.0f);
  EXPECT_LE(popuptest::channelDistance(image.straightPixel(10, 470), 0xFF1A1A2E), 2);
  EXPECT_LE(popuptest::channelDistance(image.straightPixel(250, 0), 0xFF333355), 2) << "the 1 px border";
  EXPECT_LE(popuptest::channelDistance(image.straightPixel(471, 16), 0xFF555577), 4) << "close box";
}

// The editor wires openUrl to the link opener; a link's text reaches xdg-open as one untouched argument.
TEST(AboutDialog, LinksReachXdgOpenIntactAndFileUrlsAreRefused)
{
  FakeXdgOpen fake;
  const std::string marker = fake.folder() + "/ran";
  // Spaces, quotes and shell commands in one address. If a shell ever read this text, touch would
  // create the marker file; passed as a plain argument, it stays text.
  const std::string nasty = "https://example.org/a b \"q\" 'r' $(touch " + marker + "); touch " + marker;
  ProductInfo info = testInfo();
  // The info holds only a pointer, so the string has to outlive its use.
  info.website = nasty.c_str();
  AboutDialog dialog(info, {[](const std::string& url) { os::OpenUrl(url); }, {}});
  TessaloomTest::ControlDriver driver(dialog, 0, 0, 500, 480);
  popuptest::drawOwn(dialog);
  driver.click(dialog.websiteLink().x + 5, dialog.websiteLink().y + 5);
  // Waits for the fake's record before looking for the marker, since the opener runs as a separate
  // program.
  const std::vector<std::string> args = fake.waitForArguments();
  ASSERT_EQ(args.size(), 1u);
  EXPECT_EQ(args[0], nasty);
  EXPECT_FALSE(std::filesystem::exists(marker));

  // A new fake starts with no record, so the first link's call cannot be taken for one made by the
  // file address.
  FakeXdgOpen second;
  info.website = "file:///etc/passwd";
  AboutDialog refusing(info, {[](const std::string& url) { os::OpenUrl(url); }, {}});
  TessaloomTest::ControlDriver driver2(refusing, 0, 0, 500, 480);
  popuptest::drawOwn(refusing);
  driver2.click(refusing.websiteLink().x + 5, refusing.websiteLink().y + 5);
  EXPECT_TRUE(second.stayedSilent());
}
}  // namespace
