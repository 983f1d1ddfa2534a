// A modulation that ends leaves the patch as it was without it, driven as a host drives the plug-in: every one of
// the destinations, in Free and in Instrument mode, modulated and then released (Amount 0, Source Off, the lane
// disabled) gives the same engine settings and the same level as the unmodulated patch; a Level modulation that
// falls to zero brings the layer's own level back at once, a held chord's included; the rule and the parameter
// of each destination agree on its scope.
#include "tests/core/PlugFixture.h"
#include "tests/core/TessaloomV2Probe.h"

#include "engine/modulation/ModDestinationRules.h"
#include "engine/modulation/ModDestinations.h"
#include "engine/modulation/ModulationEngine.h"
#include "params/EParams.h"
#include "params/ModDestinationParams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <type_traits>
#include <vector>

namespace
{
constexpr int kFramesPerBlock = 512;
constexpr double kHostRate = 48000.;
constexpr float kSteadyStep = 0.6f;

enum class Release
{
  Amount,  // the host sets the lane's Amount to 0
  SourceOff,  // the lane's Source goes Off
  LaneOff,  // the lane's Enabled goes off
};

struct Chord
{
  int note;
  int velocity;
};
constexpr Chord kChord[] = {{57, 127}, {60, 90}, {64, 50}};

float VelocityLevel(int velocity) { return 0.3f + 0.7f * float(velocity) / 127.f; }

// Layer 1 plays a tone with settings away from the defaults, so that each destination's parameter shows; the
// stages a destination's group acts on are switched on. In Instrument mode a chord of three velocities is held.
void SetUpPatch(PlugUnderTest& p, int destination, int playMode)
{
  p.host.Reset(kHostRate, kFramesPerBlock);
  FillTone(p.plug.Engine().Layer1Buffer(), 0.05f);
  p.Set(kV1Speed, 0.);
  p.Set(kV1Position, 0.25);
  p.Set(kV1Size, 0.1);
  p.Set(kV1Density, 30.);
  p.Set(kV1FilterCutoff, 4000.);
  p.Set(kV1FilterResonance, 0.3);
  p.Set(kV1GrainLevel, -6.);
  p.Set(kV1Pan, 0.2);
  // A held pitch bend of one semitone rides on the pitch, modulated or not.
  if (destination == kModPitch)
    p.host.SendMidi(iplug::IMidiMsg(0, 0xE0, 0, 96));
  if (destination == kModMasterCutoff || destination == kModMasterResonance)
  {
    p.Set(kMasterFilterCutoff, 3000.);
    p.Set(kMasterFilterResonance, 0.3);
  }
  if (destination >= kModDelayMix && destination <= kModReverbFreeze)
  {
    p.Set(kDelayMix, 0.3);
    p.Set(kReverbMix, 0.3);
  }
  if (destination >= kModTranspose && destination <= kModScan)
    p.Set(kV1SpecOn, 1.);
  if (destination >= kModFollow && destination <= kModDuck)
    p.Set(kVIEnabled, 1.);
  if (destination >= kModCompThreshold)
    p.Set(kCompEnabled, 1.);
  p.Set(kPlayMode, playMode);
  if (playMode == 0)
    p.Set(kGlobalPlay, 1.);
  else
    for (const Chord& c : kChord)
      p.host.SendMidi(iplug::IMidiMsg(0, 0x90, uint8_t(c.note), uint8_t(c.velocity)));
}

void EndLane(PlugUnderTest& p, Release release)
{
  switch (release)
  {
    case Release::Amount: p.Set(kLane0Amount, 0.); break;
    case Release::SourceOff: p.Set(kLane0Source, kModSourceOff); break;
    case Release::LaneOff: p.Set(kLane0Enabled, 0.); break;
  }
}

double Decibels(double rms) { return 20. * std::log10(std::max(rms, 1e-12)); }

// Every setting a voice rendered its last block with, the same in both (the smoothed density and cutoff within a
// hair of each other).
void ExpectSameSettings(const GrainVoice& want, const GrainVoice& got, const std::string& what)
{
  const GrainVoiceSettings& a = want.BlockSettings();
  const GrainVoiceSettings& b = got.BlockSettings();
  int field = 0;
  VisitGrainVoiceSettings(a, b,
                          [&](const auto& x, const auto& y, auto)
                          {
                            if constexpr (std::is_same_v<std::decay_t<decltype(x)>, float>)
                            {
                              EXPECT_NEAR(y, x, 1e-4f * std::max(1.f, std::fabs(x))) << what << ": setting " << field;
                            }
                            else
                            {
                              EXPECT_EQ(y, x) << what << ": setting " << field;
                            }
                            ++field;
                          });
  EXPECT_FLOAT_EQ(got.PitchRatio(), want.PitchRatio()) << what;
  EXPECT_FLOAT_EQ(got.CurrentMorph(), want.CurrentMorph()) << what;
}

struct ReleaseCase
{
  int destination;
  int playMode;  // 0 Free, 1 Instrument
  Release release;
};

std::string Name(const ReleaseCase& c)
{
  static const char* const kReleases[] = {"AmountZero", "SourceOff", "LaneDisabled"};
  std::string label = kModDestinations[size_t(c.destination)].label;
  label.erase(std::remove_if(label.begin(), label.end(), [](char ch) { return !std::isalnum(uint8_t(ch)); }),
              label.end());
  return std::to_string(c.destination) + label + "_" + (c.playMode == 1 ? "Instrument" : "Free") + "_" +
         kReleases[int(c.release)];
}

class ModulationReleaseTest : public testing::TestWithParam<ReleaseCase>
{
};

TEST_P(ModulationReleaseTest, ReleasedDestinationLeavesThePatchAsWithoutModulation)
{
  const ReleaseCase c = GetParam();
  const int d = c.destination;
  PlugUnderTest plain;
  PlugUnderTest modulated;
  SetUpPatch(plain, d, c.playMode);
  SetUpPatch(modulated, d, c.playMode);
  modulated.SetSteadyStepLane(d, kSteadyStep);
  for (int b = 0; b < 40; ++b)
  {
    plain.host.Process(kFramesPerBlock);
    modulated.host.Process(kFramesPerBlock);
  }
  // A step sequencer on Pitch adds half its step, whatever its amount.
  const float m = d == kModPitch ? 0.5f * kSteadyStep : kSteadyStep;
  ASSERT_NEAR(TessaloomV2Probe::Publisher(modulated.plug).ModIndicator(0, d), m, 1e-6f);

  EndLane(modulated, c.release);
  for (int b = 0; b < 100; ++b)
  {
    plain.host.Process(kFramesPerBlock);
    modulated.host.Process(kFramesPerBlock);
  }
  ASSERT_EQ(TessaloomV2Probe::Publisher(modulated.plug).ModIndicator(0, d), 0.f);

  const Layer& want = plain.plug.Engine().GetLayer(0);
  const Layer& got = modulated.plug.Engine().GetLayer(0);
  const int voices = c.playMode == 1 ? Layer::kVoices : 1;
  for (int v = 0; v < voices; ++v)
  {
    const std::string what = "voice " + std::to_string(v);
    ASSERT_EQ(got.Slot(v).note, want.Slot(v).note) << what;
    ExpectSameSettings(want.Voice(v), got.Voice(v), what);
    // The playhead stands where it stood, except after Speed, which moved it at the modulated speed.
    if (d != kModSpeed)
    {
      EXPECT_NEAR(got.Voice(v).Position(), want.Voice(v).Position(), 1e-5f) << what;
    }
  }
  if (c.playMode == 1)
    for (int v = 0; v < Layer::kVoices; ++v)
      if (got.Slot(v).note >= 0)
      {
        for (const Chord& chord : kChord)
          if (chord.note == got.Slot(v).note)
          {
            EXPECT_FLOAT_EQ(got.Voice(v).BlockSettings().voiceLevel, VelocityLevel(chord.velocity))
              << "voice " << v << " plays at its note's velocity";
          }
      }

  const RoutedState& routedWant = TessaloomV2Probe::Routed(plain.plug);
  const RoutedState& routedGot = TessaloomV2Probe::Routed(modulated.plug);
  EXPECT_DOUBLE_EQ(routedGot.densityTarget[0].load(), routedWant.densityTarget[0].load());
  EXPECT_DOUBLE_EQ(routedGot.cutoffTarget[0].load(), routedWant.cutoffTarget[0].load());
  const VoiceInteraction& interactionWant = TessaloomV2Probe::Interaction(plain.plug);
  const VoiceInteraction& interactionGot = TessaloomV2Probe::Interaction(modulated.plug);
  EXPECT_FLOAT_EQ(interactionGot.EffectiveFollow(), interactionWant.EffectiveFollow());
  EXPECT_FLOAT_EQ(interactionGot.EffectiveVocode(), interactionWant.EffectiveVocode());
  EXPECT_FLOAT_EQ(interactionGot.EffectiveDuck(), interactionWant.EffectiveDuck());

  const double rmsWant = plain.RenderedRms(24, kFramesPerBlock);
  const double rmsGot = modulated.RenderedRms(24, kFramesPerBlock);
  ASSERT_GT(rmsWant, 1e-3) << "the patch sounds";
  EXPECT_NEAR(Decibels(rmsGot), Decibels(rmsWant), 0.5) << "level after the release, against the unmodulated patch";
}

std::vector<ReleaseCase> ReleaseCases()
{
  std::vector<ReleaseCase> cases;
  for (int playMode : {0, 1})
    for (int d = 0; d < kModDestinationCount; ++d)
    {
      if (d == kModLevel)
      {
        for (Release r : {Release::Amount, Release::SourceOff, Release::LaneOff})
          cases.push_back({d, playMode, r});
        continue;
      }
      Release r = Release(d % 3);
      // The step sequencer's Pitch does not follow the amount; its lane ends another way.
      if (d == kModPitch && r == Release::Amount)
        r = Release::SourceOff;
      cases.push_back({d, playMode, r});
    }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryDestination, ModulationReleaseTest, testing::ValuesIn(ReleaseCases()),
                         [](const testing::TestParamInfo<ReleaseCase>& param) { return Name(param.param); });

// A Position modulation that carries the playheads past the end of the sample wraps them as playing does, and its
// end brings every head of every voice back where it stood, also after a Position change while it ran.
class PositionPastTheEndTest : public testing::TestWithParam<int>
{
};

TEST_P(PositionPastTheEndTest, EveryHeadComesBack)
{
  const int playMode = GetParam();
  PlugUnderTest p;
  SetUpPatch(p, kModPosition, playMode);
  p.Set(kV1HeadCount, 2.);
  p.Set(kV1Position, 0.8);
  p.host.Process(kFramesPerBlock);
  const Layer& layer = p.plug.Engine().GetLayer(0);
  const int voices = playMode == 1 ? 3 : 1;
  for (int v = 0; v < voices; ++v)
  {
    ASSERT_NEAR(layer.Voice(v).Position(), 0.8f, 1e-6f) << "voice " << v;
    ASSERT_NEAR(layer.Voice(v).HeadPosition(1), 0.8f, 1e-6f) << "voice " << v;
  }

  p.SetSteadyStepLane(kModPosition, kSteadyStep);
  p.host.Process(kFramesPerBlock);
  for (int v = 0; v < voices; ++v)
  {
    EXPECT_NEAR(layer.Voice(v).Position(), 0.4f, 1e-5f) << "voice " << v << ": 0.8 + 0.6, wrapped";
    EXPECT_NEAR(layer.Voice(v).HeadPosition(1), 0.4f, 1e-5f) << "voice " << v;
  }
  p.Set(kV1Position, 0.7);
  p.host.Process(kFramesPerBlock);
  EXPECT_NEAR(layer.Voice(0).Position(), 0.3f, 1e-5f) << "0.7 + 0.6, wrapped";

  p.Set(kLane0Enabled, 0.);
  p.host.Process(kFramesPerBlock);
  for (int v = 0; v < voices; ++v)
  {
    EXPECT_NEAR(layer.Voice(v).Position(), 0.7f, 1e-5f) << "voice " << v;
    EXPECT_NEAR(layer.Voice(v).HeadPosition(1), 0.7f, 1e-5f) << "voice " << v;
  }
}

INSTANTIATE_TEST_SUITE_P(FreeAndInstrument, PositionPastTheEndTest, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& param)
                         { return std::string(param.param == 1 ? "Instrument" : "Free"); });

// A step sequencer on Level at Amount -1, steps alternating 0 and 1 (two steps a second): each "1" step silences
// the layer and each "0" step brings back the level of the unmodulated patch, in Free mode and for a chord held
// in Instrument mode, to the end.
class LevelStepsTest : public testing::TestWithParam<int>
{
};

TEST_P(LevelStepsTest, ZeroStepsBringTheLayersOwnLevelBack)
{
  const int playMode = GetParam();
  PlugUnderTest plain;
  PlugUnderTest stepped;
  SetUpPatch(plain, kModLevel, playMode);
  SetUpPatch(stepped, kModLevel, playMode);
  stepped.Set(kLane0Source, kModSourceStepSeq);
  stepped.Set(kLane0Dest, kModLevel);
  stepped.Set(kLane0Amount, -1.);
  stepped.Set(kLane0FreeRate, 2.);
  for (int s = 0; s < kLaneNumSteps; ++s)
    stepped.Set(kLane0Step0 + s, s % 2);

  // Each step lasts 0.5 s, 46.875 blocks; its middle 24 blocks are measured.
  const double stepBlocks = 0.5 * kHostRate / kFramesPerBlock;
  int block = 0;
  for (int step = 0; step < 8; ++step)
  {
    const int from = int(std::ceil(step * stepBlocks + 10.));
    for (; block < from; ++block)
    {
      plain.host.Process(kFramesPerBlock);
      stepped.host.Process(kFramesPerBlock);
    }
    const double want = Decibels(plain.RenderedRms(24, kFramesPerBlock));
    const double got = Decibels(stepped.RenderedRms(24, kFramesPerBlock));
    block += 24;
    if (step % 2 == 0)
    {
      EXPECT_NEAR(got, want, 0.5) << "step " << step << ": 0, the layer's own level";
    }
    else
    {
      EXPECT_LT(got, want - 40.) << "step " << step << ": 1, silent";
    }
  }
  if (playMode == 1)
  {
    const Layer& layer = stepped.plug.Engine().GetLayer(0);
    for (int v = 0; v < 3; ++v)
    {
      EXPECT_TRUE(layer.Slot(v).held) << "voice " << v;
      EXPECT_FLOAT_EQ(layer.Voice(v).voiceLevel, VelocityLevel(kChord[v].velocity)) << "voice " << v;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(FreeAndInstrument, LevelStepsTest, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& param)
                         { return std::string(param.param == 1 ? "Instrument" : "Free"); });

// The block restores a released destination through the parameter of its scope: the engine's rule and the
// parameter it moves agree on whether that is a layer's or a global one.
TEST(ModulationReleaseScope, EachDestinationsRuleAndParameterShareTheirScope)
{
  for (int d = 0; d < kModDestinationCount; ++d)
  {
    const bool layerRule = GetModDestinationRule(d).scope == ModScope::Layer;
    EXPECT_EQ(layerRule, kModDestinationParams[size_t(d)].scope == ModParamScope::Layer)
      << kModDestinations[size_t(d)].label;
  }
}
}  // namespace
