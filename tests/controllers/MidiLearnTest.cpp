// MIDI learn: the learnt message moves nothing, the values within one idle tick classify the controller, and a
// parameter learnt again loses its previous controller.
#include "controllers/ControllerBindingEngine.h"

#include "FakeParamAccess.h"

#include <gtest/gtest.h>

using namespace kelvaro;

namespace
{
// The first message fixes the learnt source, and the later ones only supply evidence for its mode
// and resolution. The list must not be empty, because the test reads messages[0] for the expected
// controller number.
struct LearnCase
{
  const char* name;
  const char* param;
  std::vector<std::pair<int, int>> messages;  // controller number and value; the first is the learnt one
  ValueMode mode;
  Resolution resolution;
  Curve curve;
};

class MidiLearnTest : public testing::TestWithParam<LearnCase>
{
};

// Each row runs one whole capture: arm the parameter, feed the messages, complete, then compare
// the stored binding. The messages arrive under the device name "oxi-e16", yet the result is
// looked up under "generic-midi", where learning files it.
TEST_P(MidiLearnTest, ClassifiesTheCapturedValues)
{
  const LearnCase& c = GetParam();
  FakeParamAccess access;
  ControllerBindingEngine engine(nullptr, &access);
  int changed = 0;
  engine.setPluginCallback([&] { ++changed; });
  std::vector<Binding> reported;
  engine.beginLearn(c.param, [&](const Binding& b) { reported.push_back(b); });
  for (const auto& [cc, value] : c.messages)
    engine.dispatchMidi(3, cc, value, "oxi-e16");
  CompleteMidiLearn(engine);

  // The learn callback fires once, with the provisional Absolute binding. A mode worked out at
  // completion is not reported through it, so a listener has to read the registry after the change
  // callback to see the final mode.
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].valueMode, ValueMode::Absolute) << "the panel hears of the plain binding first";
  // The count is two in each row, even the one with a single message, so it does not grow with the
  // number of captured values.
  EXPECT_EQ(changed, 2);
  const BindingRegistry r = engine.SnapshotBindings();
  ASSERT_EQ(r.bindingsFor("generic-midi").size(), 1u);
  const Binding& b = r.bindingsFor("generic-midi")[0];
  EXPECT_TRUE(BindingSourceEquals(b.source, CCSource{3, c.messages[0].first}));
  EXPECT_EQ(b.param, c.param);
  EXPECT_EQ(b.valueMode, c.mode);
  EXPECT_EQ(b.resolution, c.resolution);
  EXPECT_EQ(b.curve, c.curve);
  // A learnt 14-bit controller is marked by its resolution alone. Both partner fields stay at -1,
  // even in the rows where an LSB message was seen.
  EXPECT_EQ(b.msbCC, -1);
  EXPECT_EQ(b.lsbCC, -1);
  EXPECT_FALSE(engine.learnArmed());
}

// In two's complement 1 is a step up and 127 a step down, so 1, 1, 1, 127 reads as RelativeTwos;
// around a centre of 64 the same steps are 65 and 63. The pair 1, 127 alone is too little evidence
// and stays Absolute. An LSB partner sits 32 above its controller: 39 belongs to 7, but 72 does
// not count for 40, since only controllers 0 to 31 have one. The curve follows the parameter and
// not the values.
INSTANTIATE_TEST_SUITE_P(
  Classification, MidiLearnTest,
  testing::Values(
    LearnCase{"NothingMoreIsAbsolute", "V1Pitch", {{7, 10}}, ValueMode::Absolute, Resolution::Bits7, Curve::Linear},
    LearnCase{"MiddleOfAKnobIsOffset",
              "V1Pitch",
              {{7, 64}, {7, 65}, {7, 66}, {7, 67}},
              ValueMode::RelativeOffset,
              Resolution::Bits7,
              Curve::Linear},
    LearnCase{"ExtremesAreTwos",
              "V1Pitch",
              {{7, 1}, {7, 1}, {7, 1}, {7, 127}},
              ValueMode::RelativeTwos,
              Resolution::Bits7,
              Curve::Linear},
    LearnCase{"CentralAreOffset",
              "V1Pitch",
              {{7, 65}, {7, 63}, {7, 65}, {7, 64}},
              ValueMode::RelativeOffset,
              Resolution::Bits7,
              Curve::Linear},
    LearnCase{
      "TwoExtremesAreTooFew", "V1Pitch", {{7, 1}, {7, 127}}, ValueMode::Absolute, Resolution::Bits7, Curve::Linear},
    LearnCase{"SpreadValuesAreAbsolute",
              "V1Pitch",
              {{7, 10}, {7, 30}, {7, 64}, {7, 90}, {7, 1}, {7, 127}},
              ValueMode::Absolute,
              Resolution::Bits7,
              Curve::Linear},
    LearnCase{"LsbPartnerMakes14Bit",
              "V1Pitch",
              {{7, 10}, {39, 3}, {7, 11}},
              ValueMode::Absolute,
              Resolution::Bits14,
              Curve::Linear},
    LearnCase{
      "NoLsbPartnerAbove31", "V1Pitch", {{40, 10}, {72, 3}}, ValueMode::Absolute, Resolution::Bits7, Curve::Linear},
    LearnCase{"RelativeWithLsbIs14Bit",
              "V1Pitch",
              {{2, 1}, {34, 1}, {2, 1}, {2, 127}},
              ValueMode::RelativeTwos,
              Resolution::Bits14,
              Curve::Linear},
    LearnCase{"DensityGetsTheLogCurve", "V1Density", {{7, 10}}, ValueMode::Absolute, Resolution::Bits7, Curve::Log},
    LearnCase{
      "Layer2CutoffGetsTheLogCurve", "V2FilterCutoff", {{7, 10}}, ValueMode::Absolute, Resolution::Bits7, Curve::Log},
    LearnCase{"GlobalSharingASizeRemainderStaysLinear",
              "DelayFeedback",
              {{7, 10}},
              ValueMode::Absolute,
              Resolution::Bits7,
              Curve::Linear}),
  [](const testing::TestParamInfo<LearnCase>& row) { return std::string(row.param.name); });

TEST(MidiLearnEngineTest, TheLearntMessageMovesNothingAndTheLaterOnesAreDispatched)
{
  FakeParamAccess access;
  ControllerBindingEngine engine(nullptr, &access);
  // The source about to be learnt already drives another parameter, so a write during the capture
  // shows which binding handled the message.
  engine.withBindings(
    [](BindingRegistry& r)
    {
      Binding b;
      b.source = CCSource{1, 5};
      b.param = "V1Pan";
      r.add("generic-midi", b);
    });
  engine.beginLearn("V1Pitch", {});
  engine.dispatchMidi(1, 5, 100, "generic-midi");
  EXPECT_TRUE(access.writes.empty());
  // The second message goes through the old binding, which stays in force until completion; only
  // the first one is swallowed.
  engine.dispatchMidi(1, 5, 127, "generic-midi");
  ASSERT_EQ(access.writes.size(), 1u);
  EXPECT_EQ(access.writes[0].index, kV1Pan);
  CompleteMidiLearn(engine);
  // Completion hands the source over: a lookup of channel 1, controller 5 now finds the learnt
  // parameter instead of V1Pan.
  EXPECT_EQ(engine.SnapshotBindings().findBySource("generic-midi", CCSource{1, 5})->param, "V1Pitch");
  // Nothing is captured after completion: the next message is an ordinary one again.
  CompleteMidiLearn(engine);
  engine.dispatchMidi(1, 5, 0, "generic-midi");
  EXPECT_EQ(access.writes.size(), 2u);
}

// The old binding and the learnt message differ in channel, controller and device name. A single
// remaining entry therefore shows that the old one is removed by parameter, not by matching
// source.
TEST(MidiLearnEngineTest, ALearntAgainParameterLosesItsPreviousController)
{
  FakeParamAccess access;
  ControllerBindingEngine engine(nullptr, &access);
  engine.withBindings(
    [](BindingRegistry& r)
    {
      Binding b;
      b.source = CCSource{1, 9};
      b.param = "V1Pitch";
      r.add("generic-midi", b);
    });
  engine.beginLearn("V1Pitch", {});
  engine.dispatchMidi(2, 20, 64, "faderfox-uc4");
  CompleteMidiLearn(engine);
  const BindingRegistry r = engine.SnapshotBindings();
  ASSERT_EQ(r.bindingsFor("generic-midi").size(), 1u);
  EXPECT_TRUE(BindingSourceEquals(r.bindingsFor("generic-midi")[0].source, CCSource{2, 20}));
  // The sending device's own list gains nothing; the learnt binding exists once, under
  // "generic-midi".
  EXPECT_TRUE(r.bindingsFor("faderfox-uc4").empty());
}

// The second call replaces the parameter of the first, so just one capture is pending and V1Pan is
// the one that gets bound.
TEST(MidiLearnEngineTest, ASecondBeginRestartsTheCapture)
{
  FakeParamAccess access;
  ControllerBindingEngine engine(nullptr, &access);
  engine.beginLearn("V1Pitch", {});
  engine.beginLearn("V1Pan", {});
  // Completing before a message has arrived stores nothing and leaves the learn armed, which is
  // why the message sent afterwards is still captured. An idle tick may thus run at any time while
  // the user looks for a knob.
  CompleteMidiLearn(engine);
  EXPECT_TRUE(engine.SnapshotBindings().bindingsFor("generic-midi").empty()) << "no message, nothing learnt";
  engine.dispatchMidi(4, 4, 4, "generic-midi");
  CompleteMidiLearn(engine);
  EXPECT_EQ(engine.SnapshotBindings().findBySource("generic-midi", CCSource{4, 4})->param, "V1Pan");
}
}  // namespace
