// Values that move without an edit of the open editor's own show there at the next idle tick, whichever way they
// came: host automation inside or outside its process call, a controller, a state restore, a host's preset.
#include "core/MakePlug.h"
#include "tests/core/TessaloomV2Probe.h"
#include "tests/ui/editor/CardsInTree.h"
#include "tests/ui/editor/PlugEditorFixture.h"
#include "ui/controls/Button.h"
#include "ui/controls/Knob.h"
#include "ui/editor/cards/HeaderCard.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

namespace
{
using TessaloomTest::PlugEditorFixture;

// Each case moves one parameter by its own route, and one parameterised test holds them all to the
// same rule: the open editor's knob keeps its old value until the host's next idle tick, then
// agrees with the parameter. The test settles the editor with a block and a tick, runs the case's
// move, and looks at the knob before and after one more tick. The order matters, because a tick
// inside a move would show the value too early. A separate fixture checks the same for a button of
// the Effect edition, with an audio block before the tick.
struct MovedValueCase
{
  // Becomes the last part of the test's name, so it has to be unique among the cases and hold only
  // letters, digits and underscores, as GoogleTest requires.
  const char* name;
  int param;
  // Moves the parameter on the plug-in's side; the editor learns of nothing here.
  std::function<void(iplug::TestHost& host, TessaloomV2& plug)> move;
  // What the parameter's knob shows afterwards; empty: the parameter's value, whatever the text.
  std::string text;
};

void PrintTo(const MovedValueCase& c, std::ostream* os) { *os << c.name; }

class EditorMovedValues : public PlugEditorFixture, public testing::WithParamInterface<MovedValueCase>
{
};

// Hosts send normalized values, so the parameter's own mapping turns Hz into one; the cases can
// then name the frequency they expect to read.
double CutoffNormalized(iplug::IPlug& plug, double hz) { return plug.GetParam(kV1FilterCutoff)->ToNormalized(hz); }

TEST_P(EditorMovedValues, TheBoundKnobShowsTheValueAtTheNextTick)
{
  const MovedValueCase& c = GetParam();
  TessaloomUI::TessaloomEditor& editor = openEditor();
  host.Process(64);
  host.Idle();
  auto* knob = dynamic_cast<TessaloomUI::Knob*>(TessaloomTest::cardControlOf(editor, c.param));
  ASSERT_NE(knob, nullptr);
  const double before = plug.GetParam(c.param)->Value();

  // A fatal assertion inside a move returns from the lambda only, and the test goes on. The check
  // that the parameter really changed is what stops it when a move gave up before changing
  // anything.
  c.move(host, plug);
  const double after = plug.GetParam(c.param)->Value();
  ASSERT_NE(after, before) << "the case moves its parameter";
  // The parameter is a double and is narrowed before it is compared, since otherwise rounding
  // alone could make the two differ and this check would pass for nothing.
  EXPECT_NE(knob->value(), static_cast<float>(after)) << "nothing is shown before the tick";

  host.Idle();
  EXPECT_FLOAT_EQ(knob->value(), static_cast<float>(plug.GetParam(c.param)->Value()));
  if (!c.text.empty())
  {
    EXPECT_EQ(knob->valueText, c.text);
  }
}

INSTANTIATE_TEST_SUITE_P(
  Paths, EditorMovedValues,
  testing::Values(MovedValueCase{"HostInItsProcessCall", kV1FilterCutoff,
                                 [](iplug::TestHost& host, TessaloomV2& plug) {
                                   plug.SetParameterFromHostInProcess(kV1FilterCutoff, CutoffNormalized(plug, 5020.),
                                                                      0);
                                 },
                                 "5.02 kHz"},
                  MovedValueCase{"HostOutsideItsProcessCall", kV1FilterCutoff,
                                 [](iplug::TestHost& host, TessaloomV2& plug)
                                 { host.SetParamFromHost(kV1FilterCutoff, CutoffNormalized(plug, 5020.)); },
                                 "5.02 kHz"},
                  MovedValueCase{"ControllerInTheBlock", kV1FilterCutoff,
                                 [](iplug::TestHost& host, TessaloomV2& plug)
                                 {
                                   iplug::IMidiMsg msg;
                                   msg.MakeControlChangeMsg(74, 0, 0, 0);
                                   host.SendMidi(msg);
                                   // The message is queued before the block, so this block can act
                                   // on it. The tick is left to the test.
                                   host.Process(64);
                                 },
                                 "200 Hz"},
                  MovedValueCase{"ControllerThroughTheChangeRing", kV1Size,
                                 [](iplug::TestHost& host, TessaloomV2& plug)
                                 {
                                   // Puts the change straight into the ring, with no MIDI message
                                   // involved. The empty text leaves only the number to be
                                   // compared.
                                   TessaloomV2Probe::Host(plug).ParamChanges().Push(kV1Size, 0.9);
                                   host.Process(64);
                                 },
                                 ""},
                  MovedValueCase{"StateRestore", kV1FilterCutoff,
                                 [](iplug::TestHost& host, TessaloomV2& plug)
                                 {
                                   // A second plug-in makes the chunk, so the one under test keeps
                                   // its old cutoff until it loads the state.
                                   iplug::TestHost other([](const iplug::InstanceInfo& made)
                                                         { return MakePlug(made); });
                                   other.Plug().GetParam(kV1FilterCutoff)->Set(5020.);
                                   iplug::IByteChunk chunk;
                                   ASSERT_TRUE(other.Plug().SerializeState(chunk));
                                   ASSERT_GT(plug.LoadState(chunk, 0), 0);
                                 },
                                 "5.02 kHz"},
                  MovedValueCase{"HostsPreset", kV1FilterCutoff,
                                 [](iplug::TestHost& host, TessaloomV2& plug)
                                 {
                                   // The preset is chosen by index; checking its name first makes
                                   // a reordered bank fail here and not as a puzzling cutoff.
                                   ASSERT_EQ(std::string(plug.GetPresetName(6)), "Dark Texture");
                                   ASSERT_TRUE(plug.RestorePreset(6));
                                 },
                                 "800 Hz"}),
  [](const auto& test) { return std::string(test.param.name); });

// The effect's Record button lights when the host switches Input to a live take, as it does for the user's click.
class EffectEditorMovedValues : public PlugEditorFixture
{
protected:
  EffectEditorMovedValues() : PlugEditorFixture(iplug::EEdition::Effect) {}
};

TEST_F(EffectEditorMovedValues, TheRecordButtonLightsWhenTheHostStartsATake)
{
  TessaloomUI::TessaloomEditor& editor = openEditor();
  host.Process(64);
  host.Idle();
  TessaloomUI::Button* record = &TessaloomTest::frameOf<TessaloomUI::HeaderCard>(editor).recordButton();
  ASSERT_NE(record, nullptr);
  // The button has to start dark, or the last check would pass without the host having changed
  // anything.
  ASSERT_FALSE(record->lit);
  plug.SetParameterFromHostInProcess(kInputMode, plug.GetParam(kInputMode)->ToNormalized(1.), 0);
  host.Process(64);
  host.Idle();
  EXPECT_TRUE(record->lit);
}
}  // namespace
