// Parameter routing: conversions into the engine, shared and inert rows, the live-input rule, the Morph LFO
// division rule and the edit bookkeeping by source.
#include "tests/core/PlugFixture.h"
#include "tests/core/TessaloomV2Probe.h"
#include "tests/engine/grain/GrainVoiceTestAccess.h"

#include <gtest/gtest.h>

#include <cmath>

using iplug::TestHost;

namespace
{
// One row of the table: set param to plain, run a short block, then expect read to give expected.
// Integer and enum settings are cast to float by their readers, so one row type serves them all.
struct Conversion
{
  const char* name;
  int param;
  double plain;
  // A plain function pointer, so a reader cannot capture anything; it must find its value through
  // the plug-in it is given.
  float (*read)(PlugUnderTest&);
  float expected;
};

float Speed(PlugUnderTest& p) { return p.Voice(0).speed; }
float Size(PlugUnderTest& p) { return p.Voice(0).size; }
float GrainLevel(PlugUnderTest& p) { return p.Voice(0).grainLevel; }
float Window(PlugUnderTest& p) { return float(p.Voice(0).windowA); }
float VarRange(PlugUnderTest& p) { return float(p.Voice(0).varRange); }
float PitchProbability(PlugUnderTest& p) { return p.Voice(0).pitchProbability; }
float ReverseProbability(PlugUnderTest& p) { return p.Voice(0).reverseProbability; }
// Voice takes a layer index here, so Voice(1) belongs to layer 2. The row that uses this reader
// fails if the kV2 parameter lands on layer 1's voice.
float Layer2Decay(PlugUnderTest& p) { return p.Voice(1).decay; }
float SpeedDivision(PlugUnderTest& p) { return float(p.Voice(1).speedDivision); }
float HeadGain(PlugUnderTest& p) { return p.Voice(0).headGain; }
float NoteMode(PlugUnderTest& p) { return float(p.Voice(1).noteMode); }
float Shimmer(PlugUnderTest& p) { return TessaloomV2Probe::Reverb(p.plug).ShimmerPitch(); }
float SubOctave(PlugUnderTest& p) { return float(TessaloomV2Probe::Sub(p.plug).Octave()); }
float SubFrequency(PlugUnderTest& p) { return TessaloomV2Probe::Sub(p.plug).Frequency(); }
// Reads the fourth oscillator of layer 2, while its row sets a layer 1 parameter: the value
// arrives only if the sub level goes to both layers and past their first voice.
float VoiceSubLevel(PlugUnderTest& p) { return p.plug.Engine().GetLayer(1).Sub(3).Level(); }
// The target rather than the voice's own density, which is smoothed and need not have arrived
// after a block of 16 frames.
float DensityTarget(PlugUnderTest& p) { return float(TessaloomV2Probe::Routed(p.plug).DensityTarget(0)); }

class RoutingConversion : public testing::TestWithParam<Conversion>
{
};

TEST_P(RoutingConversion, ReachesTheEngineConverted)
{
  const Conversion& c = GetParam();
  PlugUnderTest p;
  p.Set(c.param, c.plain);
  // Some settings reach the engine only in a block, so each row is read after one.
  p.host.Process(16);
  EXPECT_NEAR(c.read(p), c.expected, 1e-5f) << c.name;
}

// The decibel factor is ln(10)/20: -6 dB gives exp(-0.691), about 0.501, whereas +12 dB would give
// about 3.98 and stops at 1. Three heads get 1/sqrt(3), about 0.577, each. Shimmer maps 0..1 onto
// -12..12 semitones, with 0.52 still inside the flat zone around the middle. Test names come from
// the row index, because the descriptions hold characters gtest does not accept in a name; a row
// inserted in the middle therefore renames those after it.
INSTANTIATE_TEST_SUITE_P(
  Table, RoutingConversion,
  testing::Values(Conversion{"speed above 2 stops at 2", kV1Speed, 3., Speed, 2.f},
                  Conversion{"size in seconds", kV1Size, 1.5, Size, 1.5f},
                  Conversion{"grain level +12 dB is full level", kV1GrainLevel, 12., GrainLevel, 1.f},
                  Conversion{"grain level -6 dB", kV1GrainLevel, -6., GrainLevel,
                             float(std::exp(-6. * 0.1151292546497))},
                  Conversion{"window shape", kV1Window, 5., Window, 5.f},
                  Conversion{"variation range counts octaves", kV1VarRange, 1., VarRange, 2.f},
                  Conversion{"pitch variation percent", kV1PitchRandom, 50., PitchProbability, 0.5f},
                  Conversion{"reverse percent", kV1ReverseProb, 30., ReverseProbability, 0.3f},
                  Conversion{"layer 2 folds onto its own voice", kV2Decay, 7., Layer2Decay, 7.f},
                  Conversion{"speed division of layer 2", kV2SpeedDivision, -13., SpeedDivision, -13.f},
                  Conversion{"three heads share the level", kV1HeadCount, 3., HeadGain, 1.f / std::sqrt(3.f)},
                  Conversion{"note mode above 2 is 2", kV2NoteMode, 2., NoteMode, 2.f},
                  Conversion{"shimmer dead zone", kReverbShimmer, 0.52, Shimmer, 0.f},
                  Conversion{"shimmer top is an octave up", kReverbShimmer, 1., Shimmer, 12.f},
                  Conversion{"shimmer bottom is an octave down", kReverbShimmer, 0., Shimmer, -12.f},
                  Conversion{"sub octave list entry 0", kV1SubOct, 2., SubOctave, 0.f},
                  Conversion{"sub note A4", kV1SubNote, 69., SubFrequency, 440.f},
                  Conversion{"sub level reaches every voice's oscillator", kV1SubLevel, 0.4, VoiceSubLevel, 0.4f},
                  Conversion{"density targets its smoother", kV1Density, 123., DensityTarget, 123.f}),
  [](const testing::TestParamInfo<Conversion>& row) { return "Row" + std::to_string(row.index); });

// Fills are limited to the step count, so 20 becomes 8. The rotation stays a valid step index, 0
// to 7 here; 31 ends at 7 both by limiting to steps - 1 and by wrapping modulo 8, so this case
// does not tell the two apart.
TEST(ParamRoutingTest, EuclidFillsAndRotationStayWithinTheSteps)
{
  PlugUnderTest p;
  p.Set(kV1ESteps, 8.);
  p.Set(kV1EFills, 20.);
  p.Set(kV1ERot, 31.);
  p.host.Process(16);
  EXPECT_EQ(p.Voice(0).euclidSteps, 8);
  EXPECT_EQ(p.Voice(0).euclidFills, 8);
  EXPECT_EQ(p.Voice(0).euclidRotation, 7);
}

// The values are set from either side, two through layer 2's parameters and one through layer 1's,
// so a copy that runs in one direction only would fail.
TEST(ParamRoutingTest, SharedRowsWriteBothLayers)
{
  PlugUnderTest p;
  p.Set(kV2AmpAtk, 1.25);
  p.Set(kV1Glide, 0.75);
  p.Set(kV2RootNote, 48.);
  p.host.Process(16);
  for (int layer = 0; layer < 2; ++layer)
  {
    EXPECT_FLOAT_EQ(p.Voice(layer).AmpEnvelope().attack, 1.25f) << layer;
    EXPECT_FLOAT_EQ(p.Voice(layer).glideTime, 0.75f) << layer;
    EXPECT_FLOAT_EQ(GrainVoiceTestAccess::RootNote(p.Voice(layer)), 48.f) << layer;
  }
}

// What a change can reach of the engine, read between blocks.
std::vector<double> Snapshot(PlugUnderTest& p)
{
  // The order is fixed, since two snapshots are compared element by element and exactly. For each
  // layer, indices 0 to 22 are the voice's values, 23 the trim, 24 the engine, then one sub level
  // per voice; the shared stages come last. A value that moves by itself from block to block, such
  // as a playhead, must stay out, or an untouched engine would compare unequal.
  std::vector<double> s;
  for (int layer = 0; layer < 2; ++layer)
  {
    const GrainVoice& v = p.Voice(layer);
    for (double x : {double(v.speed),
                     double(v.PitchRatio()),
                     double(v.size),
                     double(v.density),
                     double(v.jitter),
                     double(v.spread),
                     double(v.pan),
                     double(v.grainLevel),
                     double(v.cutoff),
                     double(v.resonance),
                     double(v.drive),
                     double(v.decay),
                     double(v.glideTime),
                     double(v.tempo),
                     double(v.headGain),
                     double(v.loopIn),
                     double(v.loopOut),
                     double(v.AmpEnvelope().attack),
                     double(v.Gate() ? 1 : 0),
                     double(v.triggerMode),
                     double(v.euclidSteps),
                     double(v.filterModel),
                     double(GrainVoiceTestAccess::RootNote(v))})
      s.push_back(x);
    const Layer& l = p.plug.Engine().GetLayer(layer);
    s.push_back(l.Trim());
    s.push_back(l.Engine());
    for (int sub = 0; sub < Layer::kVoices; ++sub)
      s.push_back(p.plug.Engine().GetLayer(layer).Sub(sub).Level());
  }
  s.push_back(TessaloomV2Probe::Sub(p.plug).Level());
  s.push_back(TessaloomV2Probe::Sub(p.plug).Frequency());
  s.push_back(TessaloomV2Probe::Routed(p.plug).Tempo());
  s.push_back(TessaloomV2Probe::Reverb(p.plug).ShimmerPitch());
  s.push_back(TessaloomV2Probe::Delay(p.plug).RequestedTimesMs().first);
  s.push_back(p.plug.Engine().VoiceMode());
  return s;
}

TEST(ParamRoutingTest, InertRowsLeaveTheEngineAlone)
{
  PlugUnderTest p;
  // A first block brings the initial settings into the engine, so that their arrival is not taken
  // for an effect of the rows below.
  p.host.Process(64);
  const std::vector<double> before = Snapshot(p);
  for (int idx : {kV2SubLevel, kV2SubWave, kV2SubNote, kV1Play, kV1ResOn, kV1ResDistort, kV1ResMix, kV1ResPoly, kV1XMod,
                  kV2XMod, kResPolarity, kDelayClockDiv, kDelaySyncOffset})
  {
    const iplug::IParam* param = p.plug.GetParam(idx);
    // Picks an end of the range that differs from the default, so each row really changes: a
    // default at the maximum goes to the minimum, any other goes to the maximum.
    p.Set(idx, param->GetDefault() == param->GetMax() ? param->GetMin() : param->GetMax());
  }
  // The rows are changed together and checked once, so a failure shows which engine value moved
  // but not which row moved it.
  p.host.Process(64);
  EXPECT_EQ(Snapshot(p), before);
}

TEST(ParamRoutingTest, LiveContinuousOnLayerTwoForcesItsOwnBufferPlayAndLayerMode)
{
  PlugUnderTest p;
  // Buffer, Play and Voice Mode start out opposite to what the take needs; otherwise the checks
  // below would hold without anything being forced.
  p.Set(kVoiceSel, 1.);
  p.Set(kV2Buffer, 0.);
  p.Set(kVoiceMode, 0.);
  p.host.Process(16);
  EXPECT_FALSE(p.plug.Engine().Layer2Independent());
  // Drops what the setup above recorded, and the revision is read afterwards, so only the Input
  // change counts below.
  p.host.ClearRecords();
  const uint64_t revision = p.plug.PresetFiles().StateRevision();

  // Everything the take needs is in place at the change itself, with no idle tick (an offline render has none).
  p.Set(kInputMode, 2.);

  EXPECT_EQ(p.Value(kV2Buffer), 1.);
  EXPECT_TRUE(p.plug.Engine().Layer2Independent());
  EXPECT_NE(p.plug.Engine().Layer2OwnBuffer(), nullptr);
  EXPECT_EQ(p.Value(kGlobalPlay), 1.);
  EXPECT_TRUE(TessaloomV2Probe::Routed(p.plug).Playing());
  EXPECT_EQ(p.Value(kVoiceMode), 1.);
  EXPECT_TRUE(TessaloomV2Probe::Live(p.plug).RecordStartRequested());
  EXPECT_EQ(p.Value(kV2LoopOut), 1.);
  // Asks only whether a value event for the parameter was sent, not how often, in what order or
  // with what value; the values are checked above.
  auto informed = [&](int idx)
  {
    for (const auto& e : p.host.ParamEvents())
      if (e.kind == TestHost::ParamEvent::Kind::Value && e.paramIdx == idx)
        return true;
    return false;
  };
  // The revision check after this loop adds up the Input edit and five forced settings: loop in,
  // loop out, loop, buffer and voice mode. That makes 6, as Play is told to the host but is no
  // edit.
  for (int idx : {kV2LoopIn, kV2LoopOut, kV2Loop, kV2Buffer, kGlobalPlay, kVoiceMode})
    EXPECT_TRUE(informed(idx)) << idx;
  // The Input edit and each forced setting count as edits (Play excepted).
  EXPECT_GE(p.plug.PresetFiles().StateRevision(), revision + 6);
}

TEST(ParamRoutingTest, InputFileAsksForNothing)
{
  PlugUnderTest p;
  p.host.ClearRecords();
  p.Set(kInputMode, 0.);
  // The idle tick runs before the check so that a notification merely waiting for it would show up
  // too.
  p.host.Idle();
  EXPECT_TRUE(p.host.ParamEvents().empty());
  EXPECT_FALSE(TessaloomV2Probe::Live(p.plug).RecordStartRequested());
  EXPECT_EQ(p.Value(kGlobalPlay), 0.);
}

// Only changes from the host or the UI make the state dirty; recalls, delegate changes and resets
// do not. Play is exempt whatever its source, as its two rows show.
TEST(ParamRoutingTest, EditsCountByTheirSource)
{
  struct Case
  {
    iplug::EParamSource source;
    int param;
    bool dirty;
  };
  const Case cases[] = {{iplug::kHost, kV1Size, true},          {iplug::kUI, kReverbMix, true},
                        {iplug::kPresetRecall, kV1Size, false}, {iplug::kDelegate, kV1Size, false},
                        {iplug::kReset, kV1Size, false},        {iplug::kHost, kGlobalPlay, false},
                        {iplug::kUI, kGlobalPlay, false}};
  for (const Case& c : cases)
  {
    // A new plug-in for each case, since the dirty flag and the revision would carry over from the
    // one before.
    PlugUnderTest p;
    p.Set(c.param, 1., c.source);
    EXPECT_EQ(p.plug.PresetFiles().StateDirty(), c.dirty) << c.source << " " << c.param;
    EXPECT_EQ(p.plug.PresetFiles().StateRevision(), c.dirty ? 1u : 0u) << c.source << " " << c.param;
  }
}

TEST(ParamRoutingTest, SyncedMorphRateMovesTheDivisionWithoutTellingTheHost)
{
  PlugUnderTest p;
  p.Set(kV1MorphLfoSync, 1.);
  p.host.ClearRecords();
  p.Set(kV1MorphLfoRate, 0.5);
  EXPECT_EQ(p.Value(kV1MorphLfoDiv), 0.);
  EXPECT_TRUE(p.host.ParamEvents().empty());

  p.Set(kV1MorphLfoRate, 0.0005);  // at or below 0.001: no division
  EXPECT_EQ(p.Value(kV1MorphLfoDiv), 0.);
  // The rate has to be one that gives a nonzero division when edited, as 0.01 gives 15 below; with
  // 0.5 the division would be 0 either way.
  p.Set(kV1MorphLfoRate, 0.01, iplug::kPresetRecall);
  EXPECT_EQ(p.Value(kV1MorphLfoDiv), 0.) << "a recalled rate leaves the division alone";

  // The global knob acts on the layer Voice Sel picks.
  p.Set(kV2MorphLfoSync, 1.);
  p.Set(kVoiceSel, 1.);
  // Layer 1 is synced as well, so its division staying at 0 shows that the knob reaches the
  // selected layer alone.
  p.Set(kMorphLfoRate, 0.01);
  EXPECT_EQ(p.Value(kV2MorphLfoDiv), 15.);
  EXPECT_EQ(p.Value(kV1MorphLfoDiv), 0.);
}

TEST(ParamRoutingTest, LaneParametersReachTheirLane)
{
  PlugUnderTest p;
  const int lane = 3;
  // Source and destination are spaced by one stride and the sequence length by another; with the
  // wrong one, the write lands on a different parameter.
  p.Set(kLane0Source + lane * kLaneParamStride, kModSourceStepSeq);
  p.Set(kLane0Dest + lane * kLaneParamStride, kModSpeed);
  p.Set(kLane0SeqLen + lane * kLaneExtStride, 5.);
  p.host.Process(16);
  const ModLaneConfig& c = TessaloomV2Probe::Modulation(p.plug).Lane(lane);
  EXPECT_EQ(c.source, kModSourceStepSeq);
  EXPECT_EQ(c.destination, kModSpeed);
  EXPECT_EQ(c.sequenceLength, 5);
  // Lane 0 has to stay off: an offset that was ignored would have written there.
  EXPECT_EQ(TessaloomV2Probe::Modulation(p.plug).Lane(0).source, kModSourceOff);
}

TEST(ParamRoutingTest, PositionMovesThePlayheadByTheDifference)
{
  PlugUnderTest p;
  p.Set(kV1HeadCount, 2.);
  p.host.Process(16);
  // The second head is measured against where it stood, so the test needs no assumption about its
  // starting place, only that it does not wrap on the way.
  const float head2 = p.Voice(0).HeadPosition(1);
  p.Set(kV1Position, 0.25);
  p.host.Process(1);
  EXPECT_NEAR(p.Voice(0).HeadPosition(1) - head2, 0.25f, 1e-3f);
}
}  // namespace

namespace
{
TEST(ParamRoutingTest, LayerTrimIsAGainInDecibels)
{
  // Unlike the grain level, the trim may amplify: 12 dB is a gain of about 3.98, and -6 dB about
  // 0.501. The first pair is spelled out to give the list its type, which the second takes over.
  for (auto [db, gain] : {std::pair{12., std::exp(12. * 0.1151292546497)}, {-6., std::exp(-6. * 0.1151292546497)}})
  {
    PlugUnderTest p;
    p.Set(kV2LayerTrim, db);
    // A long block, so that a trim that glides to its new gain has time to arrive within the
    // tolerance.
    p.host.Process(48000);
    EXPECT_NEAR(p.plug.Engine().GetLayer(1).Trim(), gain, 1e-3) << db;
  }
}

TEST(ParamRoutingTest, HeadSeeksMoveTheHeadsAtTheNextBlock)
{
  PlugUnderTest p;
  p.Set(kV1HeadCount, 3.);
  p.host.Process(16);
  // The arguments are layer, head counted from 0, and position. Requests for different heads made
  // before the same block must all survive until it: a later one may not replace an earlier one,
  // and the one for a head that does not exist may not disturb the others.
  TessaloomV2Probe::Block(p.plug).RequestHeadSeek(0, 0, 0.6f);
  TessaloomV2Probe::Block(p.plug).RequestHeadSeek(0, 2, 0.75f);
  TessaloomV2Probe::Block(p.plug).RequestHeadSeek(0, 3, 0.2f);  // there is no fourth head
  p.host.Process(1);
  EXPECT_NEAR(p.Voice(0).Position(), 0.6f, 1e-4f);
  EXPECT_NEAR(p.Voice(0).HeadPosition(2), 0.75f, 1e-4f);
}
}  // namespace
