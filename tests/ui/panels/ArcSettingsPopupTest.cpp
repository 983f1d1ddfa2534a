// The arc ring target popup: choices, layout, opening and closing, look.
#include "ui/panels/ArcSettingsPopup.h"

#include "PanelTestSupport.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

using namespace TessaloomUI;

// Plays the owner of the arc ring popup: it opens the popup, picks menu entries by index and
// checks which ring, parameter and group come back. Headless menus stand in for real ones, so a
// click opens a dropdown and a separate choose call answers it. Other tests call the popup
// directly for bounds, drawing and closing, with pinned and floating variants run through the same
// steps.
TEST(ArcSettingsPopup, ChoosingATargetReportsRingSlotParameterAndGroup)
{
  paneltest::HeadlessMenus menus;
  ArcSettingsPopup popup;
  paneltest::Harness h(popup, 0, 0, 300, 340);
  popup.open();
  std::vector<std::tuple<int, std::string, bool>> reports;
  popup.onRingTarget = [&](int ring, const std::string& id, bool hold) { reports.emplace_back(ring, id, hold); };
  // The hold rows start at 211 and step by 32, so row 2 starts at 275 and the extra 10 lands
  // inside its 26 pixel height.
  h.click(150, 275 + 10);  // third hold ring
  paneltest::HeadlessMenus::choose(9);
  h.click(150, 39 + 10);  // first normal ring
  paneltest::HeadlessMenus::choose(5);
  // Ring numbers restart at 0 in each group, so the flag is what tells hold ring 0 from normal
  // ring 0.
  EXPECT_EQ(reports,
            (std::vector<std::tuple<int, std::string, bool>>{{2, "V1FilterCutoff", true}, {0, "V1Macro", false}}));
  // The owner showing a ring's target reports nothing.
  popup.holdDropdown(1).selectedIndex = 4;
  EXPECT_EQ(reports.size(), 2u);
  EXPECT_EQ(arcRingTargetIndex("V1FilterDrive"), 11);
  // A parameter that is not a ring target gives -1, which callers must check before using it as a
  // menu index.
  EXPECT_EQ(arcRingTargetIndex("V1Pan"), -1);
}

TEST(ArcSettingsPopup, LayoutPlacesBothGroups)
{
  ArcSettingsPopup popup;
  popup.setBounds(0, 0, 300, 333);
  const float normal[4] = {39, 71, 103, 135};
  const float hold[4] = {211, 243, 275, 307};
  for (int k = 0; k < 4; ++k)
  {
    EXPECT_EQ(popup.normalDropdown(k).bounds(), (visage::Bounds{74, normal[k], 216, 26}));
    EXPECT_EQ(popup.holdDropdown(k).bounds(), (visage::Bounds{74, hold[k], 216, 26}));
  }
  EXPECT_EQ(popup.holdHeaderY(), 182.0f);
}

TEST(ArcSettingsPopup, PinnedAndFloatingOpenCloseAndDraw)
{
  for (bool pinned : {false, true})
  {
    ArcSettingsPopup popup;
    popup.pinned = pinned;
    popup.setBounds(10, 20, 300, 333);
    visage::RecordingCanvas c;
    popup.draw(c);
    EXPECT_TRUE(c.calls().empty()) << "a closed popup draws nothing";
    popup.open();
    EXPECT_EQ(popup.isOnTop(), !pinned);
    popup.draw(c);
    // The two translucent black layers belong to the floating popup; a pinned one lies flat in its
    // panel.
    EXPECT_EQ(paneltest::callsIn(c, "roundedRectangle", 0x50000000).size(), pinned ? 0u : 1u);
    EXPECT_EQ(paneltest::callsIn(c, "roundedRectangle", 0x30000000).size(), pinned ? 0u : 1u);
    const auto t = paneltest::texts(c);
    EXPECT_EQ(t.front(), "NORMAL");
    EXPECT_EQ(std::count(t.begin(), t.end(), "Ring 3"), 2);
    popup.close();
    EXPECT_FALSE(popup.isVisible());
    // Closing a floating popup empties its bounds, while a pinned one keeps the place it was
    // given.
    EXPECT_EQ(popup.bounds(), pinned ? (visage::Bounds{10, 20, 300, 333}) : visage::Bounds{});
  }
}

TEST(ArcSettingsPopup, RendersItsCard)
{
  ArcSettingsPopup popup;
  popup.pinned = true;
  popup.setBounds(0, 0, 300, 333);
  popup.open();
  const visage::Image image = paneltest::renderedPng(popup, "arc-popup");
  ASSERT_EQ(image.width(), 300);
  ASSERT_EQ(image.height(), 333);
  EXPECT_LE(paneltest::channelDistance(image.straightPixel(40, 170), 0xFFE5D9BF), 2);
  EXPECT_LE(paneltest::channelDistance(image.straightPixel(11, 18), 0xFFA5663Au),
            12);  // NORMAL accent bar over the face
}
