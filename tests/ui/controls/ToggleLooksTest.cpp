// The on/off toggle the waveform lanes use: clicks (split halves, disabled), and the looks' telling colours.
#include "tests/ui/controls/DisplayTestSupport.h"
#include "platform/visage/FrameHost.h"
#include "ui/controls/Toggle.h"

#include <gtest/gtest.h>

namespace
{
using TessaloomUI::Toggle;
using displaytest::PathRecordingCanvas;

// Puts the toggle in a frame tree and sends the clicks through the host, so hit testing and the
// change to local coordinates take part.
class ToggleInTree : public testing::Test
{
protected:
  ToggleInTree()
  {
    root.setBounds(0, 0, 200, 100);
    root.addChild(&toggle);
    toggle.setBounds(10, 10, 60, 20);
    toggle.setOnToggle([this](bool on) { reports.push_back(on); });
  }
  // The toggle is declared after the root and is destroyed first. Taking it out here keeps the
  // root from holding a pointer to a child that is gone.
  ~ToggleInTree() override { root.removeChild(&toggle); }
  void clickAt(float x)
  {
    // The toggle starts at x 10, so 10 + x is the position in the root, and y 20 is its middle.
    // The time moves on by 1000 for each press to keep the presses apart.
    host.mouseDown({10 + x, 20}, visage::kMouseButtonLeft, 0, time += 1000);
    host.mouseUp({10 + x, 20}, visage::kMouseButtonLeft, 0);
  }
  visage::Frame root;
  visage::FrameHost host{root};
  Toggle toggle;
  std::vector<bool> reports;
  double time = 0;
};

TEST_F(ToggleInTree, ClicksFlipSplitHalvesChooseAndDisabledIgnores)
{
  clickAt(5);
  clickAt(5);
  EXPECT_EQ(reports, (std::vector<bool>{true, false}));
  reports.clear();
  toggle.splitLook = true;
  // The toggle is off again after the two clicks above and is 60 wide, so 30 is the first position
  // in the right half.
  clickAt(30); // exactly half-way: SYNC
  clickAt(45); // the half already chosen
  clickAt(29.9f);
  EXPECT_EQ(reports, (std::vector<bool>{true, false}));
  toggle.disabled = true;
  clickAt(50);
  EXPECT_FALSE(toggle.on);
  EXPECT_EQ(reports.size(), 2u);
}

TEST(ToggleLooks, PillGlowLabelAndIndicator)
{
  Toggle t;
  t.setBounds(0, 0, 52, 22);
  t.lookVariant = 1;
  t.onColour = 0xFF5A9A6A;
  t.on = true;
  t.label = "Freeze";
  t.glow = 0.5f;
  PathRecordingCanvas canvas;
  t.draw(canvas);
  // The pill's fill is the on colour at alpha 0x4D, which is 77, while its border has full
  // opacity.
  EXPECT_EQ(canvas.callsIn("roundedRectangle", 0x4D5A9A6A).size(), 1u);
  EXPECT_EQ(canvas.callsIn("roundedRectangleBorder", 0xFF5A9A6A).size(), 1u);
  EXPECT_EQ(canvas.callsIn("roundedRectangleBorder", 0x64B65E45).size(), 1u) << "glow 0.5 at alpha 100";
  ASSERT_EQ(canvas.callsNamed("text").size(), 1u);
  EXPECT_EQ(canvas.callsNamed("text")[0]->brush.colour(), 0xFFFFFFFFu) << "white caption on the pill";

  t.iconKind = 2;
  // The label is still set, yet no text is drawn: an icon takes the caption's place.
  PathRecordingCanvas icon;
  t.draw(icon);
  EXPECT_TRUE(icon.callsNamed("text").empty());
  EXPECT_EQ(icon.paths.size(), 2u) << "the power icon's two strokes";
  t.setLabel("Link");
  EXPECT_EQ(t.iconKind, 0) << "a label replaces the icon";

  t.lookVariant = 3;
  t.label = "Loop";
  t.glow = 0.0f;
  PathRecordingCanvas light;
  t.draw(light);
  EXPECT_EQ(light.texts(), (std::vector<std::string>{"LOOP"}));
  EXPECT_EQ(light.callsIn("circle", 0xFF5A9A6A).size(), 1u);
  EXPECT_TRUE(light.callsIn("roundedRectangleBorder", 0x64B65E45).empty());

  t.lookVariant = 0;
  // Off and disabled, the caption is the muted ink at alpha 0x66, which is 102 or 0.4 × 255.
  t.on = false;
  t.disabled = true;
  PathRecordingCanvas dim;
  t.draw(dim);
  EXPECT_EQ(dim.callsNamed("text")[0]->brush.colour(), 0x666B5E48u);
}
} // namespace
