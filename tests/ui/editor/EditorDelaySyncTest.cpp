// The delay times while synced: the plug-in keeps the delay's time when sync turns off, with or without an editor;
// the editor only switches the knobs between division names and milliseconds.
#include "tests/ui/editor/EditorFixture.h"

#include "ui/controls/Knob.h"

namespace TessaloomTest
{
namespace
{
TEST_F(EditorFixture, SyncOffWritesTheDivisionTimeWithoutAnEditor)
{
  struct Case
  {
    double knobMs;
    double expectedMs; // at 120 BPM
  };
  // 1/4 at 120 BPM is 500 ms; 4/1 (8000 ms) is held at the longest time; 1/64 is 31.25 ms.
  for (const Case& c : {Case{5.0 + 7 * 2725.0 / 15.0, 500.0}, Case{2730.0, 2730.0}, Case{5.0, 31.25}})
  {
    setPlain(kDelaySync, 1);
    host.Idle();
    setPlain(kDelayTimeL, c.knobMs);
    setPlain(kDelayTimeR, c.knobMs);
    host.Idle();
    EXPECT_NEAR(value(kDelayTimeL), c.knobMs, 0.051) << "nothing changes while synced";
    host.ClearRecords();
    setPlain(kDelaySync, 0);
    host.Idle();
    EXPECT_NEAR(value(kDelayTimeL), c.expectedMs, 0.051) << c.knobMs;
    EXPECT_NEAR(value(kDelayTimeR), c.expectedMs, 0.051) << c.knobMs;
    const auto sent = gestures();
    ASSERT_EQ(sent.size(), 2u) << "the host is told of each new time as one gesture";
    EXPECT_EQ(sent[0].first, kDelayTimeL);
    EXPECT_EQ(sent[1].first, kDelayTimeR);
    host.Idle();
    EXPECT_NEAR(value(kDelayTimeL), c.expectedMs, 0.051) << "converted once";
  }
}

TEST_F(EditorFixture, RestoredStatesKeepTheirDelayTimes)
{
  setPlain(kDelaySync, 1);
  host.Idle();
  setPlain(kDelayTimeL, 1234.0);
  iplug::IByteChunk chunk;
  setPlain(kDelaySync, 0);
  ASSERT_TRUE(host.Plug().SaveState(chunk));
  setPlain(kDelaySync, 1);
  host.Idle();
  ASSERT_GE(host.Plug().LoadState(chunk, 0), 0);
  host.Idle();
  EXPECT_NEAR(value(kDelayTimeL), 1234.0, 0.051);
}

TEST_F(EditorFixture, DelayKnobsShowDivisionsWhileSyncedAndTheParameterAfter)
{
  setPlain(kDelayTimeL, 500.0);
  open();
  TessaloomUI::Knob* left = editor->makeLayerKnob("Delay L", kDelayTimeL, 5, 2730, 0);
  TessaloomUI::Knob* right = editor->makeLayerKnob("Delay R", kDelayTimeR, 5, 2730, 0);
  host.ClearRecords();
  editor->updateDelayTimeMode();
  EXPECT_FALSE(left->hasValueFormatter()) << "sync off at opening changes nothing";

  setPlain(kDelaySync, 1);
  host.ClearRecords();
  editor->updateDelayTimeMode();
  EXPECT_NEAR(left->value(), 5.0f + 3.0f * 2725.0f / 15.0f, 0.01f) << "snapped to the nearest division";
  EXPECT_EQ(left->valueText, "1/16");
  EXPECT_FALSE(left->logScale);
  EXPECT_EQ(value(kDelayTimeL), 500.0) << "the parameter keeps its value";
  EXPECT_TRUE(host.ParamEvents().empty());
  editor->updateDelayTimeMode();
  EXPECT_TRUE(host.ParamEvents().empty()) << "an unchanged sync state does nothing";

  // Sync off: the plug-in's idle tick converts, the editor shows the result and sends nothing itself.
  setPlain(kDelaySync, 0);
  host.Idle();
  host.ClearRecords();
  editor->updateDelayTimeMode();
  EXPECT_TRUE(host.ParamEvents().empty());
  EXPECT_FALSE(left->hasValueFormatter());
  EXPECT_TRUE(left->logScale);
  EXPECT_EQ(left->step, 0.0f);
  EXPECT_NEAR(left->value(), value(kDelayTimeL), 0.01);
  EXPECT_NEAR(right->value(), value(kDelayTimeR), 0.01);
  EXPECT_EQ(left->valueText, param(kDelayTimeL).GetDisplayTextWithLabel(left->value()));
}
} // namespace
} // namespace TessaloomTest
