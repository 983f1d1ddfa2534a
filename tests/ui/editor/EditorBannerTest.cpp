// The status banners in the editor, with a stepped clock: expiry, texts, placement, clicks, and the live-input
// caution an opening holds back.
#include "tests/ui/editor/EditorFixture.h"

#include "platform/visage/FrameHost.h"
#include "platform/visage/FrameRenderer.h"
#include "tests/ui/controls/DisplayTestSupport.h"
#include "tests/ui/editor/PopupOpeners.h"
#include "tests/ui/editor/RecordingLink.h"

#include <functional>
#include <string>
#include <utility>

namespace TessaloomTest
{
namespace
{
using TessaloomUI::StatusBanner;

class EditorBanners : public EditorFixture
{
protected:
  void SetUp() override { openOnRecorder(); }
  // The editor on a link whose display snapshot the test publishes, with a stepped clock.
  void openOnRecorder()
  {
    recorder.shown = &snapshot;
    editor = std::make_unique<TessaloomUI::TessaloomEditor>(&recorder, &ApplyModCurve, [this] { return now; });
    editor->setBounds(0, 0, 1200, 750);
  }
  // The plug-in publishes a failed load, a failed save, and (on every idle tick) its status.
  void publishLoadFailure(const std::string& message, const std::string& reason = "",
                          BannerKind kind = BannerKind::kOther, const std::string& prefix = "Couldn't load: ")
  {
    snapshot.banner = {prefix, message, reason, kind};
    editor->showDisplay(kDisplayBanner);
  }
  void publishSaveFailure(const std::string& path, const std::string& reason = "")
  {
    snapshot.failedSave = path;
    snapshot.failedSaveReason = reason;
    editor->showDisplay(kDisplaySaveError);
  }
  void publishSuccess(BannerKind kind)
  {
    snapshot.settledBanner = kind;
    editor->showDisplay(kDisplayBannerSettled);
  }
  void idleTick() { editor->showDisplay(kDisplayStatus); }

  // The red load-status banner and the amber live-input caution.
  StatusBanner& loadBanner() { return *statusBanner(*editor, 0); }
  StatusBanner& cautionBanner() { return *statusBanner(*editor, 1); }
  std::vector<std::string> bannerTexts(visage::Frame& banner)
  {
    displaytest::PathRecordingCanvas canvas;
    visage::FrameRenderer::drawTree(banner, canvas);
    return canvas.texts();
  }
  RecordingLink recorder{link};
  DisplaySnapshot snapshot;
  int64_t now = 1000;
};

TEST_F(EditorBanners, LoadErrorShowsForFourSecondsAfterTheLatestShow)
{
  StatusBanner& banner = loadBanner();
  publishLoadFailure("kick.wav");
  EXPECT_TRUE(banner.isVisible());
  EXPECT_EQ(bannerTexts(banner), (std::vector<std::string>{"Couldn't load: kick.wav", "\xC3\x97"}));
  now = 4999;
  idleTick();
  EXPECT_TRUE(banner.isVisible()) << "four seconds from the show";
  now = 4000;
  publishLoadFailure("snare.wav");
  now = 6999;
  idleTick();
  EXPECT_TRUE(banner.isVisible());
  now = 8000;
  idleTick();
  EXPECT_FALSE(banner.isVisible());
  idleTick();
  EXPECT_FALSE(banner.isVisible()) << "a hidden banner is left alone";

  publishLoadFailure("hat.wav");
  now = 12000;
  idleTick();
  EXPECT_FALSE(banner.isVisible()) << "the four seconds ran out at 12000";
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
    publishSaveFailure(c.path);
    EXPECT_TRUE(loadBanner().isVisible());
    EXPECT_EQ(bannerTexts(loadBanner()).front(), std::string("Couldn't save: ") + c.message) << c.path;
  }
}

// A failure's reason is the part of the line that matters: it is drawn whole within the banner's text room
// (measured with the banner's own font), and a name too long to leave room for it is shortened with an ellipsis.
TEST_F(EditorBanners, TheReasonStaysWholeAndALongNameIsShortened)
{
  const std::string longName = "Evening Strings Through A Broken Tape 40";  // 40 characters
  ASSERT_EQ(longName.size(), 40u);
  struct Case
  {
    bool save;
    std::string name;
    const char* reason;
  };
  const Case cases[] = {
    {false, longName, "made by an older version"},
    {false, longName, "made by a newer version"},
    {false, longName, "the preset is damaged"},
    {false, longName, "not a preset file"},
    {true, "/home/me/Presets/" + longName + ".tessapreset", "no permission to write there"},
    {true, "/home/me/Presets/Mine.tessapreset", "the disk is full"},
    {false, "Mine", "the file is cut short"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name + " / " + c.reason);
    if (c.save)
      publishSaveFailure(c.name, c.reason);
    else
      publishLoadFailure(c.name, c.reason);
    displaytest::PathRecordingCanvas canvas;
    visage::FrameRenderer::drawTree(loadBanner(), canvas);
    const auto texts = canvas.callsNamed("text");
    ASSERT_FALSE(texts.empty());
    const std::string& line = texts.front()->text;
    const std::string tail = std::string(" (") + c.reason + ")";
    EXPECT_EQ(line.rfind(c.save ? "Couldn't save: " : "Couldn't load: ", 0), 0u) << line;
    ASSERT_GE(line.size(), tail.size());
    EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << line;
    EXPECT_LE(texts.front()->laidOut.width, loadBanner().width() - 28.0f) << line;
    // Whole where it fits; else the name's start and an ellipsis.
    const std::string name = c.save ? c.name.substr(c.name.rfind('/') + 1) : c.name;
    const std::string prefix = c.save ? "Couldn't save: " : "Couldn't load: ";
    const std::size_t ellipsis = line.find("\xE2\x80\xA6");
    if (ellipsis == std::string::npos)
      EXPECT_EQ(line, prefix + name + tail);
    else
      EXPECT_EQ(name.rfind(line.substr(prefix.size(), ellipsis - prefix.size()), 0), 0u) << line;
  }
}

// A success of the kind that failed makes the failure's banner out of date: it goes at once. A success of another
// kind, or one after a failure of no kind (an audio file's load), leaves the banner its four seconds.
TEST_F(EditorBanners, ASuccessOfTheKindThatFailedTakesItsBannerDown)
{
  struct Row
  {
    const char* name;
    std::function<void()> fail;
    BannerKind success;
    bool stays;
  };
  const Row rows[] = {
    {"preset save, then a save", [&] { publishSaveFailure("/p/Mine.tessapreset", "the folder is missing"); },
     BannerKind::kPresetSave, false},
    {"preset load, then a load", [&] { publishLoadFailure("Mine", "not a preset file", BannerKind::kPresetLoad); },
     BannerKind::kPresetLoad, false},
    {"preset save, then a load", [&] { publishSaveFailure("/p/Mine.tessapreset", "the disk is full"); },
     BannerKind::kPresetLoad, true},
    {"preset load, then a save", [&] { publishLoadFailure("Mine", "not a preset file", BannerKind::kPresetLoad); },
     BannerKind::kPresetSave, true},
    {"audio file load, then a preset load", [&] { publishLoadFailure("kick.wav: not an audio file"); },
     BannerKind::kPresetLoad, true},
    {"export, then an export",
     [&] { publishLoadFailure("cannot write out.wav", "", BannerKind::kAudioExport, "Couldn't save: "); },
     BannerKind::kAudioExport, false},
    {"export, then a preset save",
     [&] { publishLoadFailure("cannot write out.wav", "", BannerKind::kAudioExport, "Couldn't save: "); },
     BannerKind::kPresetSave, true},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.name);
    now = 1000;
    row.fail();
    ASSERT_TRUE(loadBanner().isVisible());
    now = 3000;
    publishSuccess(row.success);
    idleTick();
    EXPECT_EQ(loadBanner().isVisible(), row.stays);
    now = 5000;
    idleTick();
    EXPECT_FALSE(loadBanner().isVisible());
  }
  // The next failure shows for its own four seconds.
  now = 6000;
  publishSaveFailure("/p/Mine.tessapreset");
  publishSuccess(BannerKind::kPresetLoad);
  now = 9999;
  idleTick();
  EXPECT_TRUE(loadBanner().isVisible());
}

// A shortened line ends with its reason's closing bracket: drawn offscreen, its last inked column stays clear of the
// close sign's first, at the display's scales, for names and reasons of several lengths.
TEST_F(EditorBanners, AShortenedLineKeepsAGapBeforeTheCloseSign)
{
  const std::pair<std::string, std::string> lines[] = {
    {"Evening Strings Through A Broken Tape 40", "made by an older version"},
    {"Evening Strings Through A Broken Tape 40", "made by a newer version"},
    {"Evening Strings Through A Broken Tape 40", "the preset is damaged"},
    {"Evening Strings Through A Broken Tape 40", "not a preset file"},
    {"Granular Winter Choir With Long Reverb Tail", "the file is cut short"},
    {"Mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm", "no such file"},
  };
  StatusBanner& banner = loadBanner();
  for (const float scale : {1.0f, 2.0f})
  {
    // The close sign alone: its first column inked over the body, right of the banner's middle.
    publishLoadFailure("");
    banner.setText("");
    const visage::Image bare = visage::renderFrameToImage(banner, scale);
    const int w = bare.width(), h = bare.height();
    const auto inked = [&](const visage::Image& image, int x, const std::function<uint32_t(int)>& under)
    {
      for (int y = h / 5; y < h - h / 5; ++y)
        if (displaytest::channelDistance(image.straightPixel(x, y), under(y)) > 24)
          return true;
      return false;
    };
    int signLeft = w / 2;
    while (signLeft < w && !inked(bare, signLeft, [](int) { return 0xFFE05040u; }))
      ++signLeft;
    ASSERT_LT(signLeft, w - int(4 * scale));
    for (const auto& [name, reason] : lines)
    {
      SCOPED_TRACE(name + " (" + reason + ") at " + std::to_string(scale));
      publishLoadFailure(name, reason);
      ASSERT_NE(banner.text().find(')'), std::string::npos);
      // The line's last column: the rightmost where it differs from the sign alone.
      const visage::Image drawn = visage::renderFrameToImage(banner, scale);
      int lineRight = w - 1;
      while (lineRight > 0 && !inked(drawn, lineRight, [&](int y) { return bare.straightPixel(lineRight, y); }))
        --lineRight;
      EXPECT_GE(signLeft - lineRight - 1, int(6 * scale)) << "inked to " << lineRight << ", the sign from " << signLeft;
    }
  }
}

TEST_F(EditorBanners, BannersSitBelowTheHeaderAtEveryHeight)
{
  for (const auto& [height, y] : {std::pair{752.0f, 66.0f}, std::pair{300.0f, 34.0f}, std::pair{2000.0f, 124.0f}})
  {
    editor->setBounds(0, 0, 1200, height);
    EXPECT_EQ(boundsIn(*editor, loadBanner()), (visage::Bounds{16, y, 360, 26})) << height;
    EXPECT_EQ(boundsIn(*editor, cautionBanner()), (visage::Bounds{16, y, 460, 26})) << height;
  }
}

TEST_F(EditorBanners, ClickHidesTheLoadBannerUntilTheNextShow)
{
  visage::FrameHost window(*editor);
  publishLoadFailure("x.wav");
  window.mouseDown({100, 70}, visage::kMouseButtonLeft, 0, 0.0);
  window.mouseUp({100, 70}, visage::kMouseButtonLeft, 0);
  EXPECT_FALSE(loadBanner().isVisible());
  now = 2000;
  publishLoadFailure("y.wav");
  EXPECT_TRUE(loadBanner().isVisible());
  now = 5999;
  idleTick();
  EXPECT_TRUE(loadBanner().isVisible()) << "the next show counts its own four seconds";
  now = 6000;
  idleTick();
  EXPECT_FALSE(loadBanner().isVisible());
}

// The caution itself, once per opening and dismissable, is StatusBannersTest's.
TEST_F(EditorBanners, StartingLiveModeInAnOpenedEditorShowsNoCaution)
{
  // The record menu's live choices start live mode; every opening counts the caution as dismissed.
  for (const bool standalone : {false, true})
  {
    openOnRecorder();
    TessaloomUI::TessaloomEditor::Opening opening;
    opening.standalone = standalone;
    editor->open(std::move(opening));
    header().startRecordOrLive(2);
    EXPECT_FALSE(cautionBanner().isVisible()) << standalone;
  }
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
  publishLoadFailure("x.wav");
  const visage::Image shown = visage::renderFrameToImage(*editor, 1.0f);
  // Inside the banner's body, clear of its text and border (the banner sits at 16, 37 at this height).
  EXPECT_LE(displaytest::channelDistance(shown.straightPixel(300, 41), 0xFFE05040), 2);
  EXPECT_EQ(shown.straightPixel(10, 41), TessaloomUI::TessaloomEditor::kBackgroundColour);
}
}  // namespace
}  // namespace TessaloomTest
