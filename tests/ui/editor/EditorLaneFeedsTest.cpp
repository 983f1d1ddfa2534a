// What the idle tick feeds beyond the audio: the waveform lanes' enable switches, the modulation lanes' activity and
// the arc ring that follows the edited layer's play position.
#include "controllers/PluginControllers.h"
#include "core/MakePlug.h"
#include "core/TessaloomV2.h"
#include "platform/iplug/TestHost.h"
#include "platform/visage/ApplicationEditor.h"
#include "platform/visage/PopupMenu.h"
#include "tests/core/TessaloomV2Probe.h"
#include "tests/ui/editor/CardsInTree.h"
#include "tests/ui/editor/PlugEditorFixture.h"
#include "ui/controls/Toggle.h"
#include "ui/controls/WaveformDisplay.h"
#include "ui/editor/TessaloomEditor.h"
#include "ui/editor/cards/WaveformCard.h"
#include "ui/panels/ModulationPanel.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace
{
// Checks that one idle tick carries engine and parameter state to the editor and to the controller
// feedback. Each test sets parameters as a host would, processes audio where the state comes from
// the voices or lanes, calls Idle once, then reads what the display, panel or adapter holds. The
// constructor opens the editor first, because the tests reach its cards through shownEditor().
class EditorLaneFeeds : public TessaloomTest::PlugEditorFixture
{
protected:
  EditorLaneFeeds() { openEditor(); }

  // Takes the plain value, not the normalised one. Set only stores it; OnParamChange then tells
  // the plug-in, with the host as the source.
  void set(int param, double plain)
  {
    plug.GetParam(param)->Set(plain);
    plug.OnParamChange(param, iplug::kHost, 0);
  }
};

TEST_F(EditorLaneFeeds, EnableSwitchesFollowTheLayerEnableParameters)
{
  const TessaloomUI::WaveformDisplay& display =
    TessaloomTest::frameOf<TessaloomUI::WaveformCard>(*shownEditor()).display();
  // Over the three steps lane 0 goes on, off, on and lane 1 off, on, on, so a stuck or swapped
  // switch fails.
  for (const auto& [v1, v2] : {std::pair{1., 0.}, std::pair{0., 1.}, std::pair{1., 1.}})
  {
    set(kV1Enable, v1);
    set(kV2Enable, v2);
    host.Idle();
    EXPECT_EQ(display.lane(0).enableToggle->on, v1 > 0.5) << v1 << " " << v2;
    EXPECT_EQ(display.lane(1).enableToggle->on, v2 > 0.5) << v1 << " " << v2;
  }
}

TEST_F(EditorLaneFeeds, ModulationPanelShowsThePublishedLanes)
{
  set(kLane0Source, kModSourceLfo);
  set(kLane0Source + 4, 7.);
  set(kLane0Source + kLaneParamStride, kModSourceStepSeq);
  set(kLane0Sync + kLaneExtStride + 2, 30.);
  const TessaloomUI::ModulationPanel& panel = TessaloomTest::frameOf<TessaloomUI::ModulationPanel>(*shownEditor());
  for (int block = 0; block < 40; ++block)
    host.Process(256);
  // No block runs between this tick and the comparisons below, so the engine still holds the
  // values the panel was fed and exact equality is fair.
  host.Idle();
  const ModulationEngine& engine = TessaloomV2Probe::Modulation(plug);
  // Guards the loop below: with lane 0 at zero, a panel that was never fed could match.
  EXPECT_NE(engine.LaneOutput(0), 0.f);
  for (int lane = 0; lane < ModulationEngine::kLanes; ++lane)
  {
    EXPECT_EQ(panel.laneOutput[size_t(lane)], engine.LaneOutput(lane)) << lane;
    EXPECT_EQ(panel.stepSeqPosition[size_t(lane)], engine.SequencerStep(lane)) << lane;
    EXPECT_EQ(panel.euclidPosition[size_t(lane)], engine.EuclidStep(lane)) << lane;
  }
}

TEST_F(EditorLaneFeeds, ArcPositionRingFollowsTheEditedLayersPlayPosition)
{
  TessaloomControllerAdapter* adapter = plug.Controllers()->adapter();
  ASSERT_NE(adapter, nullptr);
  // Builds the feedback afresh on each call. A missing key gives nullopt, which equals no float,
  // so it fails the comparison instead of passing as 0.
  auto ring = [&](const std::string& key) -> std::optional<float>
  {
    for (const auto& item : adapter->buildFeedback().items)
      if (item.key == key)
        return item.value;
    return std::nullopt;
  };
  set(kV1Position, 0.1);
  set(kV2Position, 0.2);
  set(kV1Size, 0.5);
  // The set Positions reach the voices at the first block; the heads then play elsewhere, as the next block shows.
  host.Process(64);
  // 0.625 and 0.25 differ from each other and from the set Positions 0.1 and 0.2, so the ring's
  // value tells which layer and which source it came from.
  plug.Engine().GetLayer(0).Voice(0).SeekHead(0, 0.625f);
  plug.Engine().GetLayer(1).Voice(0).SeekHead(0, 0.25f);
  host.Process(64);
  host.Idle();
  EXPECT_EQ(ring("arc:0"), 0.625f) << "the play position, not the set Position";
  EXPECT_EQ(ring("arc:1"), static_cast<float>(plug.GetParam(kV1Size)->GetNormalized())) << "other rings keep theirs";

  set(kVoiceSel, 1.);
  // No audio is processed since the last tick, so only the selection can move the ring from 0.625
  // to 0.25.
  host.Idle();
  EXPECT_EQ(ring("arc:0"), 0.25f) << "the edited layer's play position";

  // A ring moved off Position shows its own parameter again.
  adapter->setArcRingParam(0, "V1Size");
  // Layer 2 is still selected, so the ring given "V1Size" reads kV2Size. No tick is needed, as the
  // feedback is built on request.
  EXPECT_EQ(ring("arc:0"), static_cast<float>(plug.GetParam(kV2Size)->GetNormalized()));
}
}  // namespace
