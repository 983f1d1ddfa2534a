// The delay time knobs while synced: the editor switches them between division names and milliseconds and leaves
// the conversion of the time to the plug-in.
#include "tests/ui/editor/EditorFixture.h"

#include "ui/controls/Knob.h"

namespace TessaloomTest
{
namespace
{
TEST_F(EditorFixture, DelayKnobsShowDivisionsWhileSyncedAndTheParameterAfter)
{
  setPlain(kDelayTimeL, 500.0);
  openBare();
  TessaloomUI::Knob* left = EditorProbe::makeLayerKnob(*editor, "Delay L", kDelayTimeL, 5, 2730, 0);
  TessaloomUI::Knob* right = EditorProbe::makeLayerKnob(*editor, "Delay R", kDelayTimeR, 5, 2730, 0);
  host.ClearRecords();
  EditorProbe::updateDelayTimeMode(*editor);
  EXPECT_FALSE(left->hasValueFormatter()) << "sync off at opening changes nothing";

  setPlain(kDelaySync, 1);
  host.ClearRecords();
  EditorProbe::updateDelayTimeMode(*editor);
  EXPECT_NEAR(left->value(), 5.0f + 3.0f * 2725.0f / 15.0f, 0.01f) << "snapped to the nearest division";
  EXPECT_EQ(left->valueText, "1/16");
  EXPECT_FALSE(left->logScale);
  EXPECT_EQ(value(kDelayTimeL), 500.0) << "the parameter keeps its value";
  EXPECT_TRUE(host.ParamEvents().empty());
  EditorProbe::updateDelayTimeMode(*editor);
  EXPECT_TRUE(host.ParamEvents().empty()) << "an unchanged sync state does nothing";

  // Sync off: the plug-in's idle tick converts, the editor shows the result and sends nothing itself.
  setPlain(kDelaySync, 0);
  host.Idle();
  host.ClearRecords();
  EditorProbe::updateDelayTimeMode(*editor);
  EXPECT_TRUE(host.ParamEvents().empty());
  EXPECT_FALSE(left->hasValueFormatter());
  EXPECT_TRUE(left->logScale);
  EXPECT_EQ(left->step, 0.0f);
  EXPECT_NEAR(left->value(), value(kDelayTimeL), 0.01);
  EXPECT_NEAR(right->value(), value(kDelayTimeR), 0.01);
  EXPECT_EQ(left->valueText, param(kDelayTimeL).GetDisplayTextWithLabel(left->value()));
}
}  // namespace
}  // namespace TessaloomTest
