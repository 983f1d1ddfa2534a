// The binding type editor: loading, reports per edit and per finished drag, layout and look.
#include "ui/panels/CC14EditorPopup.h"

#include "PanelTestSupport.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

using namespace TessaloomUI;

namespace
{
using Report = std::tuple<std::string, bool, int, int, int>;

// Records what the binding editor reports and compares it with what was loaded, chosen, typed or
// dragged. The recorder must be attached before the binding is loaded, since several tests rely on
// an empty list to show that loading is silent. Edits then go through simulated clicks, text and
// keys, and each report carries the full binding: parameter, type, channel, MSB and LSB. The
// recorder's callback captures its own address, so it has to stay in place for as long as the
// popup may report.
struct Recorder
{
  explicit Recorder(CC14EditorPopup& popup)
  {
    popup.onChange = [this](const std::string& id, bool cc14, int ch, int msb, int lsb)
    { reports.emplace_back(id, cc14, ch, msb, lsb); };
  }
  std::vector<Report> reports;
};
}  // namespace

TEST(CC14EditorPopup, LoadingClampsToTheFieldRangesAndReportsNothing)
{
  struct Case
  {
    bool cc14;
    int channel, msb, lsb;
    const char *shownChannel, *shownMsb, *shownLsb;
  };
  // Channels are held to 1..16 and controller numbers to 0..127: channel 0 becomes 1 and 17
  // becomes 16, while 200 becomes 127 and an LSB of -1 becomes 0.
  const Case cases[] = {
    {false, 0, 5, 6, "1", "5", "6"},
    {true, 17, 200, -1, "16", "127", "0"},
    {true, 10, 64, 96, "10", "64", "96"},
  };
  for (const Case& c : cases)
  {
    CC14EditorPopup popup;
    Recorder rec(popup);
    popup.setBinding("V1Size", c.cc14, c.channel, c.msb, c.lsb);
    EXPECT_EQ(popup.channelField().displayText(), c.shownChannel);
    EXPECT_EQ(popup.msbField().displayText(), c.shownMsb);
    EXPECT_EQ(popup.lsbField().displayText(), c.shownLsb);
    EXPECT_EQ(popup.typeDropdown().selectedIndex, c.cc14 ? 1 : 0);
    EXPECT_EQ(popup.msbField().isVisible(), c.cc14);
    EXPECT_EQ(popup.lsbField().isVisible(), c.cc14);
    EXPECT_TRUE(rec.reports.empty());
  }
}

TEST(CC14EditorPopup, ChoosingTheTypeShowsOrHidesThePairAndReportsAllValues)
{
  paneltest::HeadlessMenus menus;
  CC14EditorPopup popup;
  paneltest::Harness h(popup, 10, 10, 210, 140);
  Recorder rec(popup);
  popup.setBinding("V1Pitch", false, 3, 20, 52);
  // The point is measured from the popup's own corner: (100, 30) lies in the dropdown at 66..202
  // by 26..48, although the popup sits at (10, 10).
  h.click(100, 30);
  paneltest::HeadlessMenus::choose(1);
  EXPECT_TRUE(popup.isCC14());
  EXPECT_TRUE(popup.msbField().isVisible());
  h.click(100, 30);
  paneltest::HeadlessMenus::choose(0);
  EXPECT_FALSE(popup.lsbField().isVisible());
  // Going back to 7-bit hides the pair but still reports 20 and 52, so the numbers survive a
  // change of type.
  EXPECT_EQ(rec.reports, (std::vector<Report>{{"V1Pitch", true, 3, 20, 52}, {"V1Pitch", false, 3, 20, 52}}));
}

TEST(CC14EditorPopup, TypedValueIsTruncatedAndReportedOnce)
{
  CC14EditorPopup popup;
  paneltest::Harness h(popup, 0, 0, 210, 140);
  Recorder rec(popup);
  popup.setBinding("V1Size", true, 1, 0, 0);
  h.click(120, 63);  // channel field: a click starts typing
  ASSERT_TRUE(popup.channelField().isEditing());
  // Rounding would give 13; the expected 12 shows that the fraction is cut off.
  h.host().textInput("12.9");
  visage::KeyEvent enter;
  enter.code = visage::KeyCode::Enter;
  h.host().keyPress(enter);
  EXPECT_EQ(popup.channelField().displayText(), "12");
  EXPECT_EQ(rec.reports, (std::vector<Report>{{"V1Size", true, 12, 0, 0}}));
}

// Each report rewrites the controller configuration file, so a drag is reported when it ends, not per step.
TEST(CC14EditorPopup, FieldDragReportsOnceWhenTheGestureEnds)
{
  CC14EditorPopup popup;
  paneltest::Harness h(popup, 0, 0, 210, 140);
  Recorder rec(popup);
  popup.setBinding("V1Size", true, 1, 10, 0);
  h.press(120, 89);  // MSB field
  // Twelve moves of 5 pixels go up 60 in all, and upward motion raises the value.
  for (int dy = 5; dy <= 60; dy += 5)
    h.move(120, 89.0f - static_cast<float>(dy));
  EXPECT_TRUE(rec.reports.empty());
  h.release(120, 29);
  ASSERT_EQ(rec.reports.size(), 1u);
  // Slot 3 of the tuple is the MSB, and it must match what the field shows after the release.
  EXPECT_EQ(std::get<3>(rec.reports[0]), static_cast<int>(popup.msbField().value()));
  EXPECT_GT(std::get<3>(rec.reports[0]), 10);

  // A drag that comes back to where it began reports nothing.
  h.press(120, 63);
  // The value changes on the way up and returns to 1, so the check is against the start value and
  // not on whether the mouse moved.
  h.move(120, 40);
  h.move(120, 63);
  h.release(120, 63);
  EXPECT_EQ(rec.reports.size(), 1u);
}

TEST(CC14EditorPopup, LayoutAndLook)
{
  CC14EditorPopup popup;
  popup.setBounds(0, 0, 210, 140);
  EXPECT_EQ(popup.typeDropdown().bounds(), (visage::Bounds{66, 26, 136, 22}));
  EXPECT_EQ(popup.lsbField().bounds(), (visage::Bounds{66, 104, 136, 22}));
  visage::RecordingCanvas c;
  popup.draw(c);
  EXPECT_EQ(paneltest::texts(c), (std::vector<std::string>{"CC BINDING", "Type", "Channel"}));
  popup.setBinding("x", true, 1, 0, 0);
  // Recorded calls pile up, so without this the first drawing's labels would be counted again.
  c.clear();
  popup.draw(c);
  // The MSB and LSB labels follow the binding type, just as their fields do.
  EXPECT_EQ(paneltest::texts(c), (std::vector<std::string>{"CC BINDING", "Type", "Channel", "MSB CC", "LSB CC"}));
  const auto* title = paneltest::textCall(c, "CC BINDING");
  EXPECT_EQ(title->brush.colour(), 0xFF30281Fu);
  EXPECT_EQ(title->fontSize, 12.0f);
  EXPECT_EQ(paneltest::callsIn(c, "roundedRectangle", 0xFFE5D9BF).size(), 1u);

  const visage::Image image = paneltest::renderedPng(popup, "cc14-popup");
  ASSERT_EQ(image.width(), 210);
  ASSERT_EQ(image.height(), 140);
  EXPECT_LE(paneltest::channelDistance(image.straightPixel(30, 120), 0xFFE5D9BF), 2);
}
