// The editor reads the display snapshot through its link and shows the parts it is told of, and only those.
#include "tests/ui/editor/CardsInTree.h"
#include "tests/ui/editor/EditorFixture.h"
#include "tests/ui/editor/PopupOpeners.h"
#include "tests/ui/editor/RecordingLink.h"

#include "params/EParams.h"
#include "ui/controls/Button.h"
#include "ui/controls/GRMeter.h"
#include "ui/controls/Knob.h"
#include "ui/controls/NumericField.h"
#include "ui/controls/VUMeter.h"
#include "ui/panels/PresetStrip.h"

namespace TessaloomTest
{
namespace
{
// Checks that the editor takes from its link only what a showDisplay flag names. The fixture lays
// a RecordingLink over the inherited link, points it at the `shown` snapshot and builds the editor
// on top of it. A test edits `shown` or the recorder's overrides first and then calls showDisplay,
// so many fields can change at once while the parts of the editor follow one flag at a time.
class EditorDisplay : public EditorFixture
{
protected:
  EditorDisplay()
  {
    recorder.shown = &shown;
    editor = std::make_unique<TessaloomUI::TessaloomEditor>(&recorder, &ApplyModCurve);
    editor->setBounds(0, 0, 1280, 752);
  }

  RecordingLink recorder{link};
  DisplaySnapshot shown;
};

TEST_F(EditorDisplay, EachPartShowsWhatTheLinksSnapshotHolds)
{
  TessaloomUI::TessaloomEditor& e = *editor;
  shown.loadIdle = false;
  shown.levelDb = {-6.f, -12.f};
  shown.tempo = 96.f;
  shown.presetName = "Glass Rain";
  shown.presetModified = true;
  shown.banner = {"Couldn't load: ", "kick.wav", ""};

  // Parts not named stay as they were.
  e.showDisplay(kDisplayPresetLabel);
  // loadIdle is already false and levelDb already raised in the snapshot, so an enabled Open
  // button and a meter still at its floor prove that the preset flag did not pull in the status or
  // live parts.
  EXPECT_TRUE(frameOf<TessaloomUI::HeaderCard>(e).openButton().enabled);
  EXPECT_EQ(frameOf<TessaloomUI::MasterStripCard>(e).meter(0).shownLevel(), TessaloomUI::VUMeter::kFloorDb);
  auto* strip = e.presetStripPanel();
  ASSERT_NE(strip, nullptr);
  EXPECT_EQ(strip->presetName, "Glass Rain");
  EXPECT_TRUE(strip->modified);

  e.showDisplay(kDisplayStatus);
  EXPECT_FALSE(frameOf<TessaloomUI::HeaderCard>(e).openButton().enabled) << "Open waits while a load runs";
  shown.loadIdle = true;
  e.showDisplay(kDisplayStatus);
  EXPECT_TRUE(frameOf<TessaloomUI::HeaderCard>(e).openButton().enabled);

  e.showDisplay(kDisplayLive);
  EXPECT_GT(frameOf<TessaloomUI::MasterStripCard>(e).meter(0).shownLevel(), TessaloomUI::VUMeter::kFloorDb);
  EXPECT_FLOAT_EQ(frameOf<TessaloomUI::HeaderCard>(e).tempoField().value(), 96.f);

  TessaloomUI::StatusBanner* banner = statusBanner(e, 0);
  ASSERT_NE(banner, nullptr);
  EXPECT_FALSE(banner->isVisible());
  e.showDisplay(kDisplayBanner);
  EXPECT_TRUE(banner->isVisible());
  EXPECT_EQ(banner->text(), "Couldn't load: kick.wav");
}

TEST_F(EditorDisplay, ChangedParametersMoveTheirControlsToTheLinksValues)
{
  TessaloomUI::TessaloomEditor& e = *editor;
  auto* knob = dynamic_cast<TessaloomUI::Knob*>(cardControlOf(e, kV1Size));
  ASSERT_NE(knob, nullptr);
  recorder.overrides[kV1Size] = 1.25;
  e.showDisplay(kDisplayLive);
  // The override alone changes what the link answers, not the knob. The knob moves only once its
  // parameter is listed in changedParams and the matching flag is shown, so both are needed.
  EXPECT_NE(knob->value(), 1.25f) << "a live tick leaves the knob where it was";
  shown.changedParams = {kV1Size};
  e.showDisplay(kDisplayChangedParams);
  EXPECT_FLOAT_EQ(knob->value(), 1.25f);
}
}  // namespace
}  // namespace TessaloomTest
