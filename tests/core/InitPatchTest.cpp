// Built-in presets, the initial patch and the re-application of every parameter.
#include "tests/core/PlugFixture.h"

#include <gtest/gtest.h>

#include <string>

using iplug::EEdition;
using Kind = iplug::IPluginBase::EPresetKind;

namespace
{
TEST(InitPatchTest, NineSlotsInitSevenSoundsAndOneEmpty)
{
  PlugUnderTest p;
  const char* names[] = {"Init", "Cloud", "Glitch", "Frozen", "Tape Loop", "Shimmer", "Dark Texture", "Stutter", "empty"};
  ASSERT_EQ(p.plug.NPresets(), 9);
  for (int i = 0; i < 9; ++i)
    EXPECT_EQ(std::string(p.plug.GetPresetName(i)), names[i]);
  EXPECT_EQ(p.plug.GetPresetKind(0), Kind::State);
  for (int i = 1; i < 8; ++i)
    EXPECT_EQ(p.plug.GetPresetKind(i), Kind::Values) << i;
  EXPECT_EQ(p.plug.GetPresetKind(8), Kind::Empty);
  EXPECT_FALSE(p.plug.RestorePreset(8));
}

TEST(InitPatchTest, RecallingANamedSoundSetsItsValuesAndDefaultsTheRest)
{
  for (EEdition edition : {EEdition::Instrument, EEdition::Effect})
  {
    PlugUnderTest p(edition);
    p.Set(kV2Size, 2.);
    p.Set(kReverbMix, 0.9);
    const uint64_t revision = p.plug.StateRevision();
    ASSERT_TRUE(p.plug.RestorePreset(2));  // "Glitch"
    EXPECT_EQ(p.Value(kV1TrigMode), 2.);
    EXPECT_EQ(p.Value(kV1ESteps), 16.);
    EXPECT_EQ(p.Value(kV1EFills), 5.);
    EXPECT_DOUBLE_EQ(p.Value(kV1Size), 0.01);
    EXPECT_EQ(p.Value(kV2Size), p.plug.GetParam(kV2Size)->GetDefault());
    EXPECT_EQ(p.Value(kReverbMix), 0.);
    EXPECT_EQ(p.Value(kDryWet), edition == EEdition::Effect ? 0.5 : 1.);
    p.host.Process(16);
    EXPECT_EQ(p.Voice(0).triggerMode, 2);
    EXPECT_EQ(p.Voice(0).euclidSteps, 16);
    EXPECT_EQ(p.plug.StateRevision(), revision) << "a recall is not an edit";
  }
}

std::vector<double> Params(PlugUnderTest& p)
{
  std::vector<double> v;
  for (int i = 0; i < kNumParams; ++i)
    v.push_back(p.Value(i));
  return v;
}

std::vector<double> EngineState(PlugUnderTest& p)
{
  std::vector<double> s;
  for (int layer = 0; layer < 2; ++layer)
  {
    const GrainVoice& v = p.Voice(layer);
    for (double x : {double(v.speed), double(v.size), double(v.density), double(v.jitter), double(v.spread),
                     double(v.grainLevel), double(v.cutoff), double(v.decay), double(v.triggerMode),
                     double(v.euclidSteps), double(v.headCount), double(v.ampEnvelope.attack), double(v.windowA)})
      s.push_back(x);
    for (int d = 0; d < kMacroDestinationCount; ++d)
      s.push_back(p.plug.Macro(layer).Target(d));
    s.push_back(p.plug.DensityTarget(layer));
    s.push_back(p.plug.Engine().GetLayer(layer).Engine());
  }
  s.push_back(p.plug.Sub().Level());
  s.push_back(p.plug.Engine().VoiceMode());
  s.push_back(p.plug.Playing());
  return s;
}

TEST(InitPatchTest, ResetToInitPatchGivesAFreshInstancesState)
{
  PlugUnderTest fresh;
  fresh.host.Process(64);

  PlugUnderTest p;
  ASSERT_TRUE(p.plug.RestorePreset(6));  // "Dark Texture"
  p.Set(kV2HeadCount, 3.);
  p.Set(kGlobalPlay, 1.);
  p.Set(kV1SubLevel, 0.8);
  p.Set(kV2PlaybackEngine, 1.);
  p.Set(kVoiceMode, 0.);
  p.host.Process(64);
  const uint64_t presets = p.plug.PresetRevision();
  ASSERT_TRUE(p.plug.StateDirty());

  p.plug.ResetToInitPatch();
  p.host.Process(64);
  EXPECT_EQ(Params(p), Params(fresh));
  EXPECT_EQ(EngineState(p), EngineState(fresh));
  EXPECT_EQ(p.plug.PresetRevision(), presets + 1);
  EXPECT_FALSE(p.plug.StateDirty());
}

TEST(InitPatchTest, ReapplyLeavesInputOutUnlessAsked)
{
  PlugUnderTest p;
  p.plug.GetParam(kInputMode)->Set(1.);
  p.plug.ReapplyAllParams(false);
  p.host.Idle();
  EXPECT_FALSE(p.plug.RecordStartRequested());
  p.plug.ReapplyAllParams(true);
  p.host.Idle();
  EXPECT_TRUE(p.plug.RecordStartRequested());
}

TEST(InitPatchTest, ReapplySelectsLayerModeAndSnapsTheSmoothers)
{
  PlugUnderTest p;
  p.plug.GetParam(kVoiceMode)->Set(0.);
  p.plug.GetParam(kV1Density)->Set(300.);
  p.plug.ReapplyAllParams(true);
  EXPECT_EQ(p.Value(kVoiceMode), 1.);
  p.host.Process(1);
  EXPECT_FLOAT_EQ(p.Voice(0).density, 300.f) << "the density jumps rather than glides after a re-application";
}
} // namespace
