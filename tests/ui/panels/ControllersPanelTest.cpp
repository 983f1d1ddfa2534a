// The controllers panel: feeding, callbacks, drawing, click zones and mouse input, against a recorded plug-in.
#include "ui/panels/ControllersPanel.h"

#include "PanelTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace TessaloomUI;

namespace
{
// Exercises the controllers panel as its owner would, with every callback turned into one line of
// text in a log. A test feeds devices, parameters and bindings, clicks or drags at positions the
// panel itself publishes, and then compares the log. Those positions come from the last drawing,
// so a test draws again after a change before it relies on them. Owner calls should leave the log
// alone while user actions add to it, which is why many checks count entries. The panel does not
// get its own reports fed back unless a test does so.
ControllerBinding ccBinding(const std::string& param, int channel, int cc, bool cc14 = false, int lsb = -1)
{
  ControllerBinding b;
  b.source = CCSource{channel, cc};
  b.param = param;
  b.cc14 = cc14;
  b.lsbCC = lsb;
  return b;
}

// Holds an open panel of default size with five devices and no selection. The panel is declared
// before the harness built around it, so the harness is destroyed first.
class ControllersPanelTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    harness = std::make_unique<paneltest::Harness>(panel, 0, 0, ControllersPanel::kDefaultWidth,
                                                   ControllersPanel::kDefaultHeight);
    panel.onLearn = [this](const std::string& d, const std::string& p) { log.push_back("learn " + d + " " + p); };
    panel.onSetSource = [this](const std::string& d, const std::string& p, const BindingSource& s)
    {
      // Throws if the source is not a CC, so a report of an encoder or arc source through this
      // callback fails the test.
      const auto& cc = std::get<CCSource>(s);
      log.push_back("source " + d + " " + p + " " + std::to_string(cc.channel) + " " + std::to_string(cc.cc));
    };
    panel.onResetBinding = [this](const std::string& d, const std::string& p)
    { log.push_back("reset " + d + " " + p); };
    panel.onResetAll = [this](const std::string& d) { log.push_back("reset all " + d); };
    panel.onSelectDevice = [this](const std::string& d) { log.push_back("device " + d); };
    // The brackets make an empty name visible: choosing Default logs "profile generic-midi []".
    panel.onSelectProfile = [this](const std::string& d, const std::string& n)
    { log.push_back("profile " + d + " [" + n + "]"); };
    panel.onSaveProfileAs = [this](const std::string& d, const std::string& n)
    { log.push_back("save " + d + " [" + n + "]"); };
    panel.onDeleteProfile = [this](const std::string& d, const std::string& n)
    { log.push_back("delete " + d + " [" + n + "]"); };
    panel.onRenameProfile = [this](const std::string& d, const std::string& o, const std::string& n)
    { log.push_back("rename " + d + " " + o + " " + n); };
    panel.onSelectMode = [this](const std::string& d, const std::string& m) { log.push_back("mode " + d + " " + m); };
    panel.onSetCC14 = [this](const std::string& d, const std::string& p, bool cc14, int ch, int msb, int lsb)
    {
      log.push_back("cc14 " + d + " " + p + " " + (cc14 ? "14" : "7") + " " + std::to_string(ch) + " " +
                    std::to_string(msb) + " " + std::to_string(lsb));
    };
    panel.onSetArcRing = [this](const std::string& d, int ring, const std::string& p, bool hold)
    { log.push_back("arc " + d + " " + std::to_string(ring) + " " + p + (hold ? " hold" : "")); };
    panel.onOpenPort = [this](const std::string& port) { log.push_back("port " + port); };
    // Fed after the callbacks are wired, so a report caused by loading or opening would show up in
    // the log and upset the counts.
    panel.setDeviceList(fiveDevices());
    panel.open();
  }

  // Generic MIDI must stay last: one test drops it with pop_back to lose the selected device, and
  // the rendering test looks for its connected dot in the fifth row.
  static std::vector<ControllerDeviceEntry> fiveDevices()
  {
    return {{"monome-arc", "Monome Arc", false},
            {"oxi-e16", "OXI E16", true},
            {"midi-twister", "MFT Twister", false},
            {"faderfox-uc4", "Faderfox UC4", false},
            {"generic-midi", "Generic MIDI", true}};
  }

  visage::RecordingCanvas& draw()
  {
    // Keeps the canvas to one frame, since tests count the calls of a given colour.
    canvas.clear();
    panel.draw(canvas);
    return canvas;
  }

  // Clicks the device's row (drawing first, so the click zones are fresh) and answers with its bindings.
  void select(const std::string& device, const std::vector<ControllerBinding>& bindings = {})
  {
    draw();
    for (const auto& zone : panel.deviceHitZones())
      if (zone.deviceId == device)
        harness->click(zone.rect.x + 20, zone.rect.y + 10);
    // Has to follow the click, because bindings for a device that is not selected are ignored.
    panel.setBindings(device, bindings);
    // Rebuilds the rows from the new bindings and leaves the canvas showing them, so tests can
    // read both straight away.
    draw();
  }

  // The result refers into the panel's own rows. Tests that go on to draw or click take a copy
  // first.
  const ControllersPanel::BindingRow& row(const std::string& param)
  {
    for (const auto& r : panel.rows())
      if (r.paramId == param)
        return r;
    ADD_FAILURE() << "no row " << param;
    return panel.rows().front();
  }

  ControllersPanel panel;
  std::unique_ptr<paneltest::Harness> harness;
  visage::RecordingCanvas canvas;
  std::vector<std::string> log;
};
}  // namespace

TEST_F(ControllersPanelTest, DeviceListKeepsOrDropsTheSelection)
{
  panel.setBindableParams({"V1Size"});
  select("generic-midi", {ccBinding("V1Size", 1, 20)});
  panel.setModes({{"7bit-cc", "7-bit"}}, "7bit-cc");
  panel.setProfiles({"Live"}, "Live");
  // One entry for the click and none for the bindings, modes and profiles fed after it.
  EXPECT_EQ(log, (std::vector<std::string>{"device generic-midi"}));

  panel.setDeviceList(fiveDevices());
  // The same list arriving again finds the selected id still present, so the bindings and modes
  // stay too.
  EXPECT_EQ(panel.selectedDevice(), "generic-midi");
  EXPECT_EQ(panel.bindings().size(), 1u);
  EXPECT_EQ(panel.modes().size(), 1u);

  auto four = fiveDevices();
  four.pop_back();
  panel.setDeviceList(four);
  // With its id gone from the list, the selection is cleared together with its bindings and modes.
  // The profile names remain.
  EXPECT_EQ(panel.selectedDevice(), "");
  EXPECT_TRUE(panel.bindings().empty());
  EXPECT_TRUE(panel.modes().empty());
  EXPECT_EQ(panel.activeMode(), "");
  EXPECT_EQ(panel.profiles(), (std::vector<std::string>{"Live"}));
  EXPECT_NE(paneltest::textCall(draw(), "Select a device to view bindings."), nullptr);
  // Losing the selection this way is not reported as a device choice.
  EXPECT_EQ(log.size(), 1u);

  // Clicking the selected device again changes nothing.
  select("oxi-e16");
  select("oxi-e16");
  EXPECT_EQ(log.back(), "device oxi-e16");
  EXPECT_EQ(log.size(), 2u);
}

TEST_F(ControllersPanelTest, BindingsBelongToTheSelectedDeviceAndTheLaterOneWins)
{
  select("generic-midi");
  // Data for another device must not replace the selected one's table.
  panel.setBindings("oxi-e16", {ccBinding("V1Size", 1, 1)});
  EXPECT_TRUE(panel.bindings().empty());
  panel.setBindings("generic-midi", {ccBinding("V1Size", 1, 1), ccBinding("V1Size", 2, 7)});
  // Bindings are kept by parameter, so the two entries for V1Size collapse into one and CC 7
  // replaces CC 1.
  ASSERT_EQ(panel.bindings().size(), 1u);
  EXPECT_EQ(std::get<CCSource>(panel.bindings().at("V1Size").source).cc, 7);
}

TEST_F(ControllersPanelTest, ArcBindingsSelectTheRingTargets)
{
  ControllerBinding hold;
  // Ring sources run through both groups: 0 to 3 are the normal rings and 4 to 7 the hold rings,
  // so 6 is hold ring 2 and 1 is normal ring 1.
  hold.source = ArcRingSource{6};
  hold.param = "V1FilterCutoff";
  ControllerBinding unknown;
  unknown.source = ArcRingSource{1};
  unknown.param = "V1Pan";
  // Gives the dropdown a known value, so that the unknown target can be seen to leave it alone.
  panel.arcPopup().normalDropdown(1).selectedIndex = 3;
  select("monome-arc", {hold, unknown});
  // Index 9 is the menu place of V1FilterCutoff.
  EXPECT_EQ(panel.arcPopup().holdDropdown(2).selectedIndex, 9);
  EXPECT_EQ(panel.arcPopup().normalDropdown(1).selectedIndex, 3);

  // The arc shows its ring targets instead of a table, under the header.
  EXPECT_TRUE(panel.arcPopup().isOpen());
  // The popup fills the space right of the device list: 184 + 464 leaves a margin of 12 in the 660
  // width, and the height leaves the same 12 at the bottom.
  EXPECT_EQ(panel.arcPopup().bounds(), (visage::Bounds{184, 38, 464, 420 - 38 - 12}));
  EXPECT_TRUE(panel.rows().empty());
  paneltest::HeadlessMenus menus;
  // The panel offset plus the popup's own layout: its first normal dropdown starts 39 below the
  // popup's top.
  harness->click(184 + 100, 38 + 39 + 10);
  paneltest::HeadlessMenus::choose(2);
  EXPECT_EQ(log.back(), "arc monome-arc 0 V1Density");

  select("generic-midi");
  EXPECT_FALSE(panel.arcPopup().isOpen());
}

TEST_F(ControllersPanelTest, ProfilesAreShownAndReportedAsData)
{
  paneltest::HeadlessMenus menus;
  select("generic-midi");
  // A name that looks like a path stays a name: shown and handed back as it is.
  panel.setProfiles({"Live", "../../studio/set"}, "../../studio/set");
  // Default is put in front of the given names, so the name at index k sits at entry k + 1.
  EXPECT_EQ(panel.profileDropdown().items(), (std::vector<std::string>{"Default", "Live", "../../studio/set"}));
  EXPECT_EQ(panel.profileDropdown().selectedIndex, 2);
  // An active name that is not in the list falls back to Default.
  panel.setProfiles({"Live"}, "gone");
  EXPECT_EQ(panel.profileDropdown().selectedIndex, 0);

  panel.setProfiles({"Live", "../../studio/set"}, "Live");
  harness->click(200, 20);
  paneltest::HeadlessMenus::choose(2);
  // The panel takes over the choice at once, without waiting for the owner to feed the profiles
  // again.
  EXPECT_EQ(panel.activeProfile(), "../../studio/set");
  draw();
  harness->click(440, 22);  // Del
  harness->click(200, 20);
  paneltest::HeadlessMenus::choose(0);
  // Default is handed back as an empty name, and that same empty name makes Del do nothing.
  EXPECT_EQ(panel.activeProfile(), "");
  draw();
  harness->click(440, 22);  // Del without an active profile does nothing
  EXPECT_EQ(log, (std::vector<std::string>{"device generic-midi", "profile generic-midi [../../studio/set]",
                                           "delete generic-midi [../../studio/set]", "profile generic-midi []"}));
}

TEST_F(ControllersPanelTest, SaveAsOpensTheNameFieldAndCommitsOnlyANonEmptyName)
{
  select("generic-midi");
  harness->click(390, 22);
  ASSERT_TRUE(panel.nameFieldActive());
  EXPECT_TRUE(panel.nameField().isVisible());
  // The field takes the keyboard as soon as it opens, so the text typed next needs no extra click.
  EXPECT_TRUE(panel.nameField().isEditing());
  EXPECT_EQ(panel.nameField().text(), "");
  // This is the same rectangle the mode dropdown takes on a device that has modes.
  EXPECT_EQ(panel.nameField().bounds(), (visage::Bounds{216, 38, 220, 22}));
  harness->host().textInput("My Set");
  visage::KeyEvent enter;
  enter.code = visage::KeyCode::Enter;
  harness->host().keyPress(enter);
  EXPECT_FALSE(panel.nameFieldActive());
  EXPECT_FALSE(panel.nameField().isVisible());
  EXPECT_EQ(log.back(), "save generic-midi [My Set]");

  draw();
  harness->click(390, 22);
  harness->host().keyPress(enter);  // empty text
  EXPECT_FALSE(panel.nameFieldActive());
  // Still the device click and the first save: Enter on an empty field closes it without a report.
  EXPECT_EQ(log.size(), 2u);

  // Closing while a name is typed discards it; nothing fires.
  draw();
  harness->click(390, 22);
  harness->host().textInput("Half");
  // Unlike a pending wheel edit, which closing reports, a half typed name is dropped.
  panel.close();
  EXPECT_FALSE(panel.nameFieldActive());
  EXPECT_FALSE(panel.nameField().isEditing());
  EXPECT_EQ(panel.nameField().text(), "");
  EXPECT_EQ(log.size(), 2u);
}

TEST_F(ControllersPanelTest, ModesFollowTheDeviceWithoutCallbacks)
{
  paneltest::HeadlessMenus menus;
  select("oxi-e16");
  panel.setModes({{"7bit-cc", "7-bit CC"}, {"14bit-cc", "14-bit CC"}, {"sysex-remote", "Remote"}}, "14bit-cc");
  // The menu shows the labels, while the active mode and the reports use the ids.
  EXPECT_EQ(panel.modeDropdown().items(), (std::vector<std::string>{"7-bit CC", "14-bit CC", "Remote"}));
  EXPECT_EQ(panel.modeDropdown().selectedIndex, 1);
  EXPECT_EQ(panel.modeDropdown().bounds(), (visage::Bounds{216, 38, 220, 22}));
  EXPECT_NE(paneltest::textCall(draw(), "see plan note"), nullptr);

  // The device switched by itself, so the dropdown follows and nothing is reported; reporting it
  // would send the mode back to where it came from.
  panel.followDeviceMode("sysex-remote");
  EXPECT_EQ(panel.activeMode(), "sysex-remote");
  EXPECT_EQ(panel.modeDropdown().selectedIndex, 2);
  panel.followDeviceMode("no-such-mode");
  // An unknown id leaves the current mode in place instead of clearing it.
  EXPECT_EQ(panel.activeMode(), "sysex-remote");
  EXPECT_NE(paneltest::textCall(draw(), "Remote: waiting for device"), nullptr);
  // Changes the status text from waiting to active without touching the mode.
  panel.setRemoteActive(true);
  EXPECT_NE(paneltest::textCall(draw(), "Remote: active"), nullptr);
  EXPECT_EQ(log.size(), 1u);

  harness->click(300, 48);
  paneltest::HeadlessMenus::choose(0);
  EXPECT_EQ(log.back(), "mode oxi-e16 7bit-cc");
}

TEST_F(ControllersPanelTest, WarningStripMovesEverythingDownAndOffersThePort)
{
  select("generic-midi");
  // Measured before the warning appears, so the shift can be checked as a difference.
  const float deviceY = panel.deviceHitZones()[0].rect.y;
  harness->host().takeDamage();
  panel.setRingFeedbackWarning(true, "OXI E16 MIDI 1", false);
  EXPECT_TRUE(panel.usePortButton().isVisible());
  EXPECT_EQ(panel.usePortButton().label, "Use OXI E16 MIDI 1");
  EXPECT_EQ(panel.usePortButton().bounds(), (visage::Bounds{498, 3, 150, 16}));
  // The top row normally starts at 12, and the strip's 22 pixels bring it to 34. The hit zones and
  // the "save as" cell move by the same amount, so drawing and clicking stay aligned.
  EXPECT_EQ(panel.profileDropdown().bounds(), (visage::Bounds{172, 34, 180, 22}));
  draw();
  EXPECT_EQ(panel.deviceHitZones()[0].rect.y, deviceY + 22);
  EXPECT_EQ(panel.saveAsRect().y, 34.0f);
  EXPECT_NE(paneltest::textCall(canvas, "Ring feedback needs a MIDI output."), nullptr);

  // Clears the repaint request left by the first call, so the check below sees just what the
  // repeat causes.
  harness->host().takeDamage();
  panel.setRingFeedbackWarning(true, "OXI E16 MIDI 1", false);
  // The same warning again must not ask for a repaint, so an owner may send it repeatedly at no
  // drawing cost.
  EXPECT_FALSE(harness->host().hasDamage());

  harness->click(560, 10);
  // The port name is reported without the "Use " that the button puts before it.
  EXPECT_EQ(log.back(), "port OXI E16 MIDI 1");

  // With no port to suggest there is nothing for the button to open, so it hides. The last flag
  // adds the sentence about the failed port.
  panel.setRingFeedbackWarning(true, "", true);
  EXPECT_FALSE(panel.usePortButton().isVisible());
  EXPECT_NE(paneltest::textCall(draw(), "Ring feedback needs a MIDI output. Set it in Preferences > MIDI Output. "
                                        "Couldn't open the port."),
            nullptr);
}

TEST_F(ControllersPanelTest, TableListsBoundRowsFirstWithStripesAndScrollRange)
{
  // The old harness goes before the new one is built, so two never hold the panel at once. The new
  // height of 200 is too small for ten rows, which gives the table something to scroll.
  harness.reset();
  harness = std::make_unique<paneltest::Harness>(panel, 0, 0, 660, 200);
  std::vector<std::string> params;
  for (int i = 0; i < 10; ++i)
    params.push_back("P" + std::to_string(i));
  panel.setBindableParams(params);
  ControllerBinding muted = ccBinding("P7", 1, 11);
  // A default binding still counts as bound for the order, but is drawn in the muted text colour
  // and without an accent bar.
  muted.isDefault = true;
  ControllerBinding encoder;
  encoder.source = EncoderSource{0, 2};
  encoder.param = "P4";
  select("generic-midi", {ccBinding("P2", 1, 10), muted, encoder});
  std::vector<std::string> order;
  for (const auto& r : panel.rows())
    order.push_back(r.paramId + (r.bound ? "*" : ""));
  // Bound rows come first, and within each group the order is that of the parameters: the bindings
  // arrived as P2, P7, P4 and come out as P2, P4, P7.
  EXPECT_EQ(order, (std::vector<std::string>{"P2*", "P4*", "P7*", "P0", "P1", "P3", "P5", "P6", "P8", "P9"}));
  EXPECT_EQ(paneltest::callsIn(canvas, "roundedRectangle", 0x0C8A735E).size(), 2u);  // rows 1 and 3
  EXPECT_EQ(paneltest::callsIn(canvas, "roundedRectangle", 0x088A735E).size(), 3u);  // rows 5, 7 and 9
  EXPECT_EQ(paneltest::callsIn(canvas, "rectangle", 0x60B65E45).size(), 2u);  // not the default row
  // Ten rows of 23 plus a gap of 5 between the groups make 235. The view is 200 less 64 above and
  // 12 below, so 124 is visible and 111 is left to scroll.
  EXPECT_EQ(panel.maxScroll(), 235.0f - (200.0f - 64.0f - 12.0f));
  // The encoder row shows dashes and has no cells to drag or type cell.
  EXPECT_EQ(row("P4").channel.width, 0.0f);
  EXPECT_EQ(row("P4").type.width, 0.0f);
  EXPECT_EQ(row("P2").type, (PanelRect{468, 64, 38, 20}));
  // P0 is the first unbound row: three bound rows of 23 and the 5 pixel gap put it at 138.
  EXPECT_EQ(row("P0").learn.y, 64.0f + 3 * 23 + 5);
  EXPECT_EQ(paneltest::textCall(canvas, "P7")->brush.colour(), 0xFF6B5E48u);
  EXPECT_EQ(paneltest::textCall(canvas, "P2")->brush.colour(), 0xFF30281Fu);

  harness->wheel(300, 150, -2);
  // Two wheel steps move the table by 36, so 18 pixels each.
  EXPECT_EQ(panel.scrollOffset(), 36.0f);
  harness->wheel(100, 150, -2);  // over the device list: not the table's
  EXPECT_EQ(panel.scrollOffset(), 36.0f);
  visage::MouseEvent overList;
  overList.position = {100, 150};
  overList.wheelDeltaY = -1;
  // The event is returned as not handled, so it stays free for whatever else wants it.
  EXPECT_FALSE(panel.mouseWheel(overList));
}

TEST_F(ControllersPanelTest, CellDragsClampAndReportOnceOnRelease)
{
  panel.setBindableParams({"V1Size", "V1Pitch"});
  select("generic-midi", {ccBinding("V1Size", 1, 120), ccBinding("V1Pitch", 4, 9)});
  const auto size = row("V1Size");
  // Dragging down lowers the value, but 1 is the lowest channel, so the drag ends where it began
  // and has nothing to report.
  harness->drag(size.channel.x + 10, size.channel.y + 10, size.channel.x + 10, size.channel.y + 40);
  EXPECT_EQ(panel.dragKind(), ControllersPanel::kDragNone);
  EXPECT_EQ(log.size(), 1u) << "a channel already at 1 moved down stays at 1";

  harness->press(size.controller.x + 10, size.controller.y + 10);
  harness->move(size.controller.x + 10, size.controller.y - 5);
  harness->move(size.controller.x + 10, size.controller.y - 20);
  // The two moves go up 30 pixels in all, enough to pass the 7 steps from 120 to 127, where the
  // value is held.
  EXPECT_EQ(panel.dragValue(), 127);
  EXPECT_NE(paneltest::textCall(draw(), "127"), nullptr);
  // The cell being dragged shows its unsaved value in the accent colour.
  EXPECT_EQ(paneltest::textCall(canvas, "127")->brush.colour(), 0xFFB65E45u);
  EXPECT_EQ(log.size(), 1u) << "nothing is reported while dragging";
  harness->release(size.controller.x + 10, size.controller.y - 20);
  // A report carries the whole source, so the untouched channel 1 goes along with the new
  // controller number.
  EXPECT_EQ(log.back(), "source generic-midi V1Size 1 127");

  const auto pitch = row("V1Pitch");
  harness->press(pitch.channel.x + 5, pitch.channel.y + 10);
  // Moves away and back, so the release has the start value again although a drag took place.
  harness->move(pitch.channel.x + 5, pitch.channel.y + 1);
  harness->move(pitch.channel.x + 5, pitch.channel.y + 10);
  harness->release(pitch.channel.x + 5, pitch.channel.y + 10);
  EXPECT_EQ(log.size(), 2u) << "a release at the start value fires nothing";
}

TEST_F(ControllersPanelTest, WheelEditsACellAndReportsWhenTheGestureEnds)
{
  panel.setBindableParams({"V1Size", "V1Pitch"});
  select("generic-midi", {ccBinding("V1Size", 16, 20), ccBinding("V1Pitch", 4, 9)});
  const auto size = row("V1Size");
  harness->wheel(size.channel.x + 5, size.channel.y + 5, 1);
  // Leaving the cell ends a wheel gesture, so this is the moment a wrong report would appear.
  harness->move(size.channel.x + 5, size.channel.y + 300);
  EXPECT_EQ(log.size(), 1u) << "channel 16 goes no higher";

  harness->wheel(size.controller.x + 5, size.controller.y + 5, 1);
  harness->wheel(size.controller.x + 5, size.controller.y + 5, 1);
  harness->wheel(size.controller.x + 5, size.controller.y + 5, 1);
  EXPECT_EQ(log.size(), 1u) << "each wheel step is not saved on its own";
  // The table already shows 20 + 3 = 23 while the edit is still waiting to be reported.
  EXPECT_NE(paneltest::textCall(draw(), "23"), nullptr);
  EXPECT_EQ(panel.scrollOffset(), 0.0f);
  // One pixel further is still the same cell, so the gesture goes on.
  harness->move(size.controller.x + 5, size.controller.y + 6);
  EXPECT_EQ(log.size(), 1u);
  // This leaves the controller cell, and the three steps are reported together as one change.
  harness->move(size.controller.x + 60, size.controller.y + 6);
  EXPECT_EQ(log.back(), "source generic-midi V1Size 16 23");

  const auto pitch = row("V1Pitch");
  harness->wheel(pitch.channel.x + 5, pitch.channel.y + 5, -1);
  // Lets the owner end the gesture without any mouse movement; 4 - 1 gives channel 3.
  panel.commitPendingWheelEdit();
  EXPECT_EQ(log.back(), "source generic-midi V1Pitch 3 9");
  // The earlier report did not change the stored binding, which stays at channel 4 until the owner
  // feeds a new one. Two steps up therefore give 6 and not 5.
  harness->wheel(pitch.channel.x + 5, pitch.channel.y + 5, 2);
  // Closing reports the pending edit first, so a wheel change is not lost with the panel.
  panel.close();
  EXPECT_EQ(log.back(), "source generic-midi V1Pitch 6 9");
}

TEST_F(ControllersPanelTest, TypeCellOpensTheBindingEditorAndForwardsItsEdits)
{
  panel.setBindableParams({"A", "B", "C"});
  select("generic-midi", {ccBinding("A", 2, 30, true, -1), ccBinding("B", 5, 7), ccBinding("C", 1, 1)});
  const auto a = row("A");
  harness->click(a.type.x + 5, a.type.y + 5);
  CC14EditorPopup& popup = panel.cc14Popup();
  ASSERT_TRUE(popup.isVisible());
  EXPECT_EQ(popup.paramId(), "A");
  EXPECT_TRUE(popup.isCC14());
  // The binding has -1 for its LSB, which the editor loads as 0.
  EXPECT_EQ(popup.lsbField().value(), 0.0f);
  // The editor opens 24 below the top of the row's type cell, which is the cell's 20 and a gap of
  // 4. Its x is pulled back to 450 so that its 210 width ends at 660.
  EXPECT_EQ(popup.bounds(), (visage::Bounds{660 - 210, 64 + 24, 210, 140})) << "kept inside the right edge";
  EXPECT_EQ(paneltest::callsIn(draw(), "roundedRectangle", 0xFFB65E45).size(), 1u);

  paneltest::HeadlessMenus menus;
  harness->click(popup.x() + 100, popup.y() + 30);
  paneltest::HeadlessMenus::choose(0);
  // The LSB is reported as the 0 the editor holds, not the -1 that was loaded.
  EXPECT_EQ(log.back(), "cc14 generic-midi A 7 2 30 0");

  harness->click(a.type.x + 5, a.type.y + 5);
  EXPECT_FALSE(popup.isVisible()) << "the same type cell closes it";
  EXPECT_EQ(popup.bounds(), visage::Bounds{});

  const auto b = row("B");
  harness->click(b.type.x + 5, b.type.y + 5);
  EXPECT_TRUE(popup.isVisible());
  EXPECT_EQ(popup.paramId(), "B");
  EXPECT_EQ(popup.channelField().value(), 5.0f);
  // One editor serves all rows, so moving it must also load the other row's values; channel 2
  // replaces 5.
  harness->click(a.type.x + 5, a.type.y + 5);
  EXPECT_TRUE(popup.isVisible()) << "another row's type cell moves the editor there";
  EXPECT_EQ(popup.paramId(), "A");
  EXPECT_EQ(popup.channelField().value(), 2.0f);

  // A press elsewhere closes it and is then handled as usual.
  harness->click(b.learn.x + 5, b.learn.y + 5);
  EXPECT_FALSE(popup.isVisible());
  // The parameter stays marked as learning until the owner clears it, since the panel cannot know
  // when the message has arrived.
  EXPECT_EQ(panel.learnParam(), "B");
  EXPECT_EQ(log.back(), "learn generic-midi B");
  panel.clearLearnParam();
  EXPECT_EQ(panel.learnParam(), "");
}

TEST_F(ControllersPanelTest, TypeCellNearTheBottomOpensTheEditorAbove)
{
  std::vector<std::string> params;
  std::vector<ControllerBinding> list;
  for (int i = 0; i < 14; ++i)
  {
    params.push_back("P" + std::to_string(i));
    list.push_back(ccBinding(params.back(), 1, i));
  }
  panel.setBindableParams(params);
  select("generic-midi", list);
  const auto last = row("P13");
  // Guards the setup: the last row must be fully visible, or the click below would miss its cell.
  ASSERT_LT(last.type.y + 30, 420);
  harness->click(last.type.x + 5, last.type.y + 5);
  // The last row starts at 64 + 13 * 23 = 363. Opening at 387 would need 527 of the 420 available,
  // so the editor is held to the bottom edge at 280.
  EXPECT_EQ(panel.cc14Popup().bounds(), (visage::Bounds{450, 420 - 140, 210, 140}));
}

TEST_F(ControllersPanelTest, ResetLearnAndResetAllReachThePlugin)
{
  panel.setBindableParams({"A", "B"});
  select("generic-midi", {ccBinding("A", 1, 1)});
  harness->click(row("A").reset.x + 5, row("A").reset.y + 5);
  harness->click(row("B").learn.x + 5, row("B").learn.y + 5);
  harness->click(panel.resetAllRect().x + 5, panel.resetAllRect().y + 5);
  // Each action names the selected device, and "reset all" carries no parameter.
  EXPECT_EQ(log, (std::vector<std::string>{"device generic-midi", "reset generic-midi A", "learn generic-midi B",
                                           "reset all generic-midi"}));
  // Devices other than the MIDI ones have no reset cells and no "Rst all".
  select("midi-twister", {ccBinding("A", 1, 1)});
  // A width of zero marks a cell that does not exist, so it can be neither drawn nor hit.
  EXPECT_EQ(row("A").reset.width, 0.0f);
  EXPECT_EQ(panel.resetAllRect().width, 0.0f);
}

TEST_F(ControllersPanelTest, ClosingKeepsTheDataAndDrawsNothing)
{
  panel.setBindableParams({"A"});
  select("generic-midi", {ccBinding("A", 1, 1)});
  panel.close();
  EXPECT_FALSE(panel.isOpen());
  EXPECT_FALSE(panel.isOnTop());
  // The child controls give up their bounds along with the panel, so a closed panel leaves no spot
  // that takes clicks.
  EXPECT_EQ(panel.bounds(), visage::Bounds{});
  EXPECT_EQ(panel.profileDropdown().bounds(), visage::Bounds{});
  // The selection and bindings survive, so the panel can be opened again without being fed anew.
  EXPECT_EQ(panel.selectedDevice(), "generic-midi");
  EXPECT_EQ(panel.bindings().size(), 1u);
  EXPECT_TRUE(draw().calls().empty());
}

TEST_F(ControllersPanelTest, RendersAtItsDefaultSize)
{
  panel.setBindableParams({"V1Size", "V1Pitch", "V1Density"});
  select("generic-midi", {ccBinding("V1Size", 1, 20)});
  panel.setProfiles({"Live"}, "");
  const visage::Image image = paneltest::renderedPng(panel, "controllers-panel");
  ASSERT_EQ(image.width(), 660);
  ASSERT_EQ(image.height(), 420);
  EXPECT_LE(paneltest::channelDistance(image.straightPixel(80, 380), 0xFFE5D9BF), 2);  // face
  EXPECT_LE(paneltest::channelDistance(image.straightPixel(19, 144), 0xFF5A9A6A),
            12);  // connected dot of the fifth device
  // The divider is so faint that it is checked with a wider tolerance against the face colour.
  EXPECT_LE(paneltest::channelDistance(image.straightPixel(172, 200), 0xFFE5D9BF), 16);  // faint divider
  // The opposite check: the pixel must differ clearly from the face, which shows that the bar was
  // drawn.
  EXPECT_GT(paneltest::channelDistance(image.straightPixel(181, 74), 0xFFE5D9BF), 20);  // accent bar of a bound row
}
