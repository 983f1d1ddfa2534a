// Section panel: drawing of card, header, selection dot and decoration lists; presses on selectable panels.
#include "ui/panels/Panel.h"
#include "tests/ui/controls/ControlDriver.h"
#include "tests/ui/panels/PopupTestSupport.h"
#include "ui/controls/ControlLook.h"

#include <gtest/gtest.h>

namespace
{
using namespace TessaloomUI;
using popuptest::drawOwn;

// Draws a Panel into a recording canvas and checks the recorded calls, drives it with clicks, and
// once renders it to real pixels. The card takes 3.6 off each dimension, so bounds of 203.6 by
// 103.6 leave an inner area of 200 by 100, and the expected positions are written in that inner
// size. A panel of 3.6 or less in one dimension has no inner area left, hence the empty recordings
// here. The last test applies a similar size limit to MorphSubPanelBg.
TEST(Panel, TooSmallPanelDrawsNothing)
{
  for (auto [w, h] : {std::pair{3.6f, 100.0f}, {100.0f, 3.0f}, {0.0f, 0.0f}})
  {
    Panel p("Layer");
    p.setBounds(0, 0, w, h);
    EXPECT_TRUE(drawOwn(p)->calls().empty()) << w << " x " << h;
  }
}

TEST(Panel, HeaderTitleSubtitleAndDot)
{
  Panel p("layer", "one");
  p.setBounds(0, 0, 203.6f, 103.6f);
  p.selectable = true;
  auto rec = drawOwn(p);
  const auto* title = rec->textCall("LAYER");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->fontName.find("JetBrains") != std::string::npos, true) << title->fontName;
  const auto* sub = rec->textCall("ONE");
  ASSERT_NE(sub, nullptr);
  EXPECT_GT(sub->args[0], 23 + 6);
  // The unselected dot: diameter 7 at (iw - 17.5, 21).
  auto dots = rec->callsIn("circle", 0x30000000);
  ASSERT_EQ(dots.size(), 1u);
  EXPECT_FLOAT_EQ(dots[0]->args[0], 200 - 17.5f);
  EXPECT_FLOAT_EQ(dots[0]->args[1], 21);
  EXPECT_FLOAT_EQ(dots[0]->args[2], 3.5f);

  p.setSelected(true);
  // Replacing rec destroys the first recording, so title, sub and dots must not be used from here
  // on. A selected dot is two circles of one RGB value, a translucent one (alpha 0x60) and an
  // opaque one.
  rec = drawOwn(p);
  EXPECT_EQ(rec->callsIn("circle", 0x60B65E45).size(), 1u);
  EXPECT_EQ(rec->callsIn("circle", 0xFFB65E45).size(), 1u);
}

TEST(Panel, TitleAndSubtitleFitAtTheWidthTheyAskForInANarrowEditor)
{
  struct Case
  {
    const char* title;
    const char* subtitle;
    bool raised;
  };
  const Case cases[] = {{"Voice", "Interaction", true},
                        {"Spectral", "Layer 2", false},
                        {"Envelopes", "", true},
                        {"Master filter", "", false}};
  // The text scales of the editor at its minimum size and a little below its default size.
  for (const float scale : {0.54f, 0.9f})
    for (const Case& c : cases)
    {
      SCOPED_TRACE(std::string(c.title) + " at " + std::to_string(scale));
      Panel p(c.title, c.subtitle);
      p.raised = c.raised;
      // The width comes from the panel itself, so title, subtitle and raised must be set before it
      // is asked for.
      p.setBounds(0, 0, p.widthForTitle(scale), 120);
      // The canvas is built by hand because drawOwn draws at once and leaves no moment to set the
      // text scale first.
      popuptest::Recording canvas;
      canvas.setTextScale(scale);
      p.draw(canvas);
      const auto texts = canvas.callsNamed("text");
      ASSERT_EQ(texts.size(), std::string(c.subtitle).empty() ? 1u : 2u);
      for (const auto* text : texts)
      {
        // args[2] is the width of the text box; half a pixel of rounding is allowed.
        EXPECT_LE(text->laidOut.width, text->args[2] + 0.5f) << text->text << " is wider than its box";
        EXPECT_GE(text->fontSize, kReadableTextSize) << text->text;
      }
      if (texts.size() == 2)
      {
        EXPECT_GE(texts[1]->laidOut.x, texts[0]->laidOut.right()) << "the subtitle follows the title";
      }
    }
}

// An empty title suppresses the whole header text, while the dot depends on selectable alone.
TEST(Panel, SubtitleWithoutTitleIsNotDrawnButDotIs)
{
  Panel p("", "sub");
  p.setBounds(0, 0, 100, 60);
  p.selectable = true;
  auto rec = drawOwn(p);
  EXPECT_TRUE(rec->texts().empty());
  EXPECT_EQ(rec->callsIn("circle", 0x30000000).size(), 1u);
}

TEST(Panel, RowLabelDefaultsAndGroups)
{
  Panel p("x");
  p.setBounds(0, 0, 203.6f, 203.6f);
  // Fields are text, y, x and width. An x of -1 and a width of 0 select the defaults 14 and 200 -
  // 28 = 172, and the text then starts 6.5 further in: Rate gets x 20.5 and width 165.5, Depth
  // gets 36.5 and 43.5.
  p.setRowLabels({{"Rate", 40, -1, 0}, {"Depth", 60, 30, 50}});
  p.setGroups({{10, 100, 80, 40, "grp"}});
  auto rec = drawOwn(p);
  const auto* rate = rec->textCall("Rate");
  ASSERT_NE(rate, nullptr);
  EXPECT_FLOAT_EQ(rate->args[0], 14 + 6.5f);
  EXPECT_FLOAT_EQ(rate->args[2], 200 - 28 - 6.5f);
  const auto* depth = rec->textCall("Depth");
  ASSERT_NE(depth, nullptr);
  EXPECT_FLOAT_EQ(depth->args[0], 36.5f);
  EXPECT_FLOAT_EQ(depth->args[2], 43.5f);
  EXPECT_TRUE(rec->hasText("GRP")) << "group labels are upper-cased";
  EXPECT_EQ(rate->brush.colour(), 0xCC95490Fu);
  p.setMutedRowLabels(true);
  EXPECT_EQ(drawOwn(p)->textCall("Rate")->brush.colour(), 0xFF6B5E48u);
}

// Of the four clicks just the third counts: the second finds no callback set, and the fourth finds
// the callback still set but the panel no longer selectable.
TEST(Panel, PressesReachOnlySelectablePanelsWithCallback)
{
  Panel p("x");
  int clicks = 0;
  TessaloomTest::ControlDriver driver(p, 10, 10, 120, 80);
  driver.click(50, 50);
  p.setSelectable(true);
  driver.click(50, 50);
  p.setOnClick([&] { ++clicks; });
  driver.click(50, 50);
  p.setSelectable(false);
  driver.click(50, 50);
  EXPECT_EQ(clicks, 1);
}

TEST(Panel, SettingSameSelectionDoesNotRedraw)
{
  Panel p("x");
  TessaloomTest::ControlDriver driver(p, 0, 0, 100, 60);
  // Discards the redraw left over from setting up, so that the next check sees just the effect of
  // setSelected.
  driver.takeRedraw();
  p.setSelected(false);
  EXPECT_FALSE(driver.takeRedraw());
  p.setSelected(true);
  EXPECT_TRUE(driver.takeRedraw());
}

TEST(Panel, RenderedFaceAndSelectionDot)
{
  visage::Frame root;
  Panel p("x");
  root.addChild(&p);
  p.setBounds(0, 0, 103.6f, 63.6f);
  p.selectable = true;
  p.selected = true;
  for (float scale : {1.0f, 2.0f})
  {
    const visage::Image image = visage::renderFrameToImage(p, scale);
    EXPECT_LE(popuptest::channelDistance(popuptest::pixelAt(image, 50, 45, scale), 0xFFE5D9BF), 4);
    EXPECT_LE(popuptest::channelDistance(popuptest::pixelAt(image, 100 - 17.5f, 21, scale), 0xFFB65E45), 8);
  }
  // p is destroyed before root, so it is detached while both still exist.
  root.removeChild(&p);
}

TEST(MorphSubPanelBg, DrawsOnlyWhenLargerThanOnePixel)
{
  MorphSubPanelBg bg;
  bg.setBounds(0, 0, 1, 40);
  EXPECT_TRUE(drawOwn(bg)->calls().empty());
  bg.setBounds(0, 0, 100, 40);
  EXPECT_TRUE(drawOwn(bg)->hasText("SHAPE MORPH"));
}
}  // namespace
