// MIDI settings card (rows, fly-out, status flags, open and close) and the spectral and voice-interaction
// popovers (closed drawing, layout, refresh from the parameters).
#include "tests/ui/controls/ControlDriver.h"
#include "tests/ui/panels/PopupTestSupport.h"
#include "ui/panels/MidiSettingsPopup.h"
#include "ui/panels/Popovers.h"

#include <gtest/gtest.h>

namespace
{
using namespace TessaloomUI;

// Sends real mouse events to a settings card inside a 600 by 500 root frame, and checks two
// popovers through their bounds, values and recorded draw calls. The card tests share one host
// whose damage flag stands for "a redraw was requested", so a test clears that flag after opening
// the card before it judges a later step. The popover tests build their own objects and set the
// open flag, call open, or feed values through a callback, then compare the results with literal
// numbers.
class MidiSettingsFixture : public testing::Test
{
protected:
  MidiSettingsFixture()
  {
    root.setBounds(0, 0, 600, 500);
    root.addChild(&popup);
    host.takeDamage();
  }
  // Members are destroyed in reverse order, popup before host and root, so the card is detached
  // here while all three still exist.
  ~MidiSettingsFixture() override { root.removeChild(&popup); }
  // Takes coordinates relative to the card and adds its current position, so the card must be open
  // before a press can land on it. Each press is stamped 1000 later than the one before, which
  // keeps repeated clicks on one spot apart in time.
  void press(float x, float y)
  {
    host.mouseDown({popup.x() + x, popup.y() + y}, visage::kMouseButtonLeft, 0, t += 1000);
    host.mouseUp({popup.x() + x, popup.y() + y}, visage::kMouseButtonLeft, 0);
  }
  // Reading also clears the flag: the result covers just the time since the previous call, and a
  // second call straight after returns false.
  bool takeRedraw()
  {
    const bool damaged = host.hasDamage();
    host.takeDamage();
    return damaged;
  }

  visage::Frame root{"root"};
  visage::FrameHost host{root};
  MidiSettingsPopup popup;
  double t = 0;
};

TEST_F(MidiSettingsFixture, LayoutAt220)
{
  popup.open(190, 80);
  EXPECT_TRUE(popup.isOpen());
  EXPECT_TRUE(popup.isOnTop());
  // Knob columns are 50 apart starting at x = 8, so the fourth column is at 8 + 3 * 50 = 158 and
  // the second at 58.
  EXPECT_EQ(popup.knob(MidiSettingsPopup::kRelease).bounds(), (visage::Bounds{158, 30, 42, 68}));
  EXPECT_EQ(popup.knob(MidiSettingsPopup::kRoot2).bounds(), (visage::Bounds{58, 128, 42, 68}));
  EXPECT_FLOAT_EQ(popup.midiSectionTop(), 106);
  EXPECT_FLOAT_EQ(popup.controllersSectionTop(), 204);
  EXPECT_FLOAT_EQ(popup.rowRect(0).y, 222);
  EXPECT_FLOAT_EQ(popup.rowRect(1).y, 242);
  EXPECT_FLOAT_EQ(popup.flyoutPosition(0).x, 18) << "pushed left from 216";
  EXPECT_FLOAT_EQ(popup.knob(MidiSettingsPopup::kRelease).value(), 0.3f);
  EXPECT_FLOAT_EQ(popup.knob(MidiSettingsPopup::kRoot1).value(), 60);
}

TEST_F(MidiSettingsFixture, RowClicksOpenSwitchAndCloseTheFlyout)
{
  popup.open(190, 80);
  struct Step
  {
    float x, y;
    int expanded;
    bool redraw;
  };
  // The steps build on each other, since each starts from the row the previous one left open. Rows
  // begin at y = 222 and 242, so 228 and 248 fall 6 below the top of each.
  const Step steps[] = {
    {100, 150, -1, false},  // outside both rows with nothing open: nothing happens
    {50, 228, 0, true},  // Twister
    {50, 228, -1, true},  // Twister again closes it
    {50, 228, 0, true},    {50, 248, 1, true},  // the pedal switches over
    {100, 20, -1, true},  // a click elsewhere closes it
  };
  // Drops the damage caused by opening, which would otherwise make the first step look like a
  // redraw.
  takeRedraw();
  for (const Step& s : steps)
  {
    press(s.x, s.y);
    EXPECT_EQ(popup.expandedRow(), s.expanded) << s.y;
    EXPECT_EQ(takeRedraw(), s.redraw) << s.y;
  }
}

TEST_F(MidiSettingsFixture, StatusFlagsRedrawOnlyWhileOpen)
{
  popup.setStatus(true, false);
  EXPECT_TRUE(popup.twisterStatus());
  EXPECT_FALSE(takeRedraw()) << "closed: stored, not redrawn";
  popup.open(190, 80);
  takeRedraw();
  popup.setStatus(true, false);
  EXPECT_FALSE(takeRedraw()) << "unchanged";
  popup.setStatus(true, true);
  EXPECT_TRUE(takeRedraw());
}

TEST_F(MidiSettingsFixture, ClosedCardDrawsNothingAndKeepsTheExpandedRow)
{
  popup.open(190, 80);
  press(50, 248);
  popup.close();
  EXPECT_FALSE(popup.isOpen());
  EXPECT_FALSE(popup.isOnTop());
  EXPECT_TRUE(popup.bounds().isEmpty());
  // The expanded row outlives close(), so a row index other than -1 doesn't mean that the fly-out
  // is on screen.
  EXPECT_EQ(popup.expandedRow(), 1);
  EXPECT_TRUE(popuptest::drawOwn(popup)->calls().empty());
}

TEST_F(MidiSettingsFixture, DrawsRowsDotsAndFlyout)
{
  popup.open(190, 80);
  popup.setStatus(false, true);
  press(50, 248);
  auto rec = popuptest::drawOwn(popup);
  EXPECT_TRUE(rec->hasText("CONTROLLERS"));
  EXPECT_TRUE(rec->hasText("Channel 16"));
  EXPECT_TRUE(rec->hasText("CC 102 A, CC 103 B, CC 104 C"));
  EXPECT_FALSE(rec->hasText("Channels 1-4"));
  // The size is asserted first because the next line indexes the result. The dot's y is 9 below
  // its row's top, 242 + 9 = 251, and the pixel probes use the same offset: 222 + 9 = 231 for the
  // other row.
  ASSERT_EQ(rec->callsIn("circle", 0xFF5A9A6A).size(), 1u);
  EXPECT_FLOAT_EQ(rec->callsIn("circle", 0xFF5A9A6A)[0]->args[1], 244 + 7);

  const visage::Image image = visage::renderFrameToImage(popup, 1.0f);
  EXPECT_LE(popuptest::channelDistance(image.straightPixel(14, 231), 0xFF6B5E48), 8) << "Twister dot off";
  EXPECT_LE(popuptest::channelDistance(image.straightPixel(14, 251), 0xFF5A9A6A), 8) << "pedal dot on";
}

TEST_F(MidiSettingsFixture, KnobEditsReachTheOwner)
{
  popup.open(190, 80);
  int seen = -1;
  popup.onKnobChange = [&](MidiSettingsPopup::KnobId id, float) { seen = id; };
  popup.setKnobValue(MidiSettingsPopup::kRoot1, 48);
  // Setting a value from code stays silent; the callback fires for the drag below. This lets the
  // owner push values in without getting them back as edits.
  EXPECT_EQ(seen, -1);
  EXPECT_EQ(popup.knob(MidiSettingsPopup::kRoot1).valueText, "C3");
  host.mouseDown({190 + 8 + 21, 80 + 128 + 20}, visage::kMouseButtonLeft, 0, 1e6);
  host.mouseMove({190 + 8 + 21, 80 + 100}, 0);
  host.mouseUp({190 + 8 + 21, 80 + 100}, visage::kMouseButtonLeft, 0);
  EXPECT_EQ(seen, MidiSettingsPopup::kRoot1);
  // The cast drops any fraction, so equality holds only when the drag landed on a whole number.
  const float v = popup.knob(MidiSettingsPopup::kRoot1).value();
  EXPECT_EQ(v, static_cast<float>(static_cast<int>(v))) << "whole notes";
}

TEST(Popovers, ClosedPopoversDrawNothingEvenWithBounds)
{
  SpectralMorePopover spectral;
  spectral.setBounds(0, 0, 200, 100);
  VoiceInteractionAdvancedPopover voice;
  voice.setBounds(0, 0, 200, 270);
  EXPECT_TRUE(popuptest::drawOwn(spectral)->calls().empty());
  EXPECT_TRUE(popuptest::drawOwn(voice)->calls().empty());
  // Setting the flag directly, without open(), shows that the flag and not the size decides
  // whether anything is drawn.
  spectral.openFlag = true;
  voice.openFlag = true;
  EXPECT_EQ(popuptest::drawOwn(spectral)->callsIn("roundedRectangleBorder", 0xFFB65E45).size(), 1u);
  auto rec = popuptest::drawOwn(voice);
  EXPECT_EQ(rec->callsIn("roundedRectangleBorder", 0xFFD4A44A).size(), 1u);
  EXPECT_TRUE(rec->hasText("FOLLOW"));
  EXPECT_TRUE(rec->hasText("VOCODE"));
}

TEST(Popovers, VoiceInteractionKnobSizes)
{
  // The expected widths fit (w - 32) / 3 held between 38 and 44: 160 gives 128 / 3 = 42.67, 146
  // gives exactly 38, 140 would give 36 and is raised, 200 would give 56 and is capped.
  const std::pair<float, float> cases[] = {{200, 44}, {140, 38}, {146, 38}, {160, 42.66f}};
  for (auto [w, kw] : cases)
    EXPECT_NEAR(VoiceInteractionAdvancedPopover::knobWidthFor(w), kw, 0.01f) << w;
  VoiceInteractionAdvancedPopover voice;
  voice.open(10, 10, 200, 270);
  EXPECT_EQ(voice.lag->bounds(), (visage::Bounds{10, 26, 44, 75}));
  EXPECT_EQ(voice.tilt->bounds(), (visage::Bounds{110, 129, 44, 75}));
  EXPECT_EQ(voice.vocodeMode.bounds(), (visage::Bounds{10, 210, 180, 22}));
  voice.setBounds(0, 0, 140, 270);
  EXPECT_EQ(voice.lag->width(), 38);
  // Height follows width plus 31: 38 + 31 = 69 here, 44 + 31 = 75 above.
  EXPECT_EQ(voice.lag->height(), 69);
  voice.close();
  EXPECT_FALSE(voice.openFlag);
  EXPECT_TRUE(voice.bounds().isEmpty());
}

TEST(Popovers, SpectralPopoverReloadsFromParametersOnEveryOpenAndRefresh)
{
  SpectralMorePopover popover;
  SpectralMorePopover::Values parameters{0.2f, 440.0f, true};
  // Captures by reference, so later assignments to parameters are what the popover reads on its
  // next open or refresh.
  popover.readValues = [&] { return parameters; };
  int edits = 0;
  popover.blendKnob().setOnValueChange([&](float) { ++edits; });
  popover.pinToggle().setOnToggle([&](bool) { ++edits; });

  popover.open(0, 0);
  EXPECT_FLOAT_EQ(popover.blendKnob().value(), 0.2f);
  EXPECT_FLOAT_EQ(popover.fundamentalKnob().value(), 440.0f);
  EXPECT_TRUE(popover.pinToggle().on);
  popover.close();

  // A preset load changed the parameters while the popover was closed.
  parameters = {0.9f, 55.0f, false};
  popover.open(0, 0);
  EXPECT_FLOAT_EQ(popover.blendKnob().value(), 0.9f);
  EXPECT_FALSE(popover.pinToggle().on);

  // ... and while it is open: the editor's refresh after the load reloads it.
  parameters = {0.4f, 1000.0f, true};
  popover.refresh();
  EXPECT_FLOAT_EQ(popover.fundamentalKnob().value(), 1000.0f);
  EXPECT_EQ(edits, 0) << "loading never reports";

  // A drag now moves from the fresh value, not the one shown before the load.
  TessaloomTest::ControlDriver driver(popover, 0, 0, 200, 100);
  float reported = -1;
  popover.blendKnob().setOnValueChange([&](float v) { reported = v; });
  // Dragging up by a tenth of the travel adds 0.1: 0.4 becomes 0.5. Starting from the stale 0.9
  // would end near 1.0, far outside the tolerance.
  driver.drag(8 + 21, 30, 8 + 21, 30 - Knob::kDragTravel * 0.1f);
  EXPECT_NEAR(reported, 0.5f, 0.02f);
}
}  // namespace
