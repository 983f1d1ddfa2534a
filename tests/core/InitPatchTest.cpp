// Built-in presets, the initial patch and the re-application of every parameter.
#include "tests/WaitUntil.h"
#include "tests/core/PlugFixture.h"
#include "tests/core/TessaloomV2Probe.h"
#include "tests/storage/AudioFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using iplug::EEdition;
using Kind = iplug::IPluginBase::EPresetKind;

namespace
{
TEST(InitPatchTest, NineSlotsInitSevenSoundsAndOneEmpty)
{
  PlugUnderTest p;
  const char* names[] = {"Init",    "Cloud",        "Glitch",  "Frozen", "Tape Loop",
                         "Shimmer", "Dark Texture", "Stutter", "empty"};
  ASSERT_EQ(p.plug.NPresets(), 9);
  for (int i = 0; i < 9; ++i)
    EXPECT_EQ(std::string(p.plug.GetPresetName(i)), names[i]);
  // Slot 0 is the only one holding a whole state, slots 1 to 7 hold lists of values, and the last
  // slot is empty and refuses to be restored.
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
    // These two are moved off their defaults first, and the checks below find them back there
    // after the recall.
    p.Set(kV2Size, 2.);
    p.Set(kReverbMix, 0.9);
    // Taken after the edits above, so only the recall could move it.
    const uint64_t revision = p.plug.PresetFiles().StateRevision();
    ASSERT_TRUE(p.plug.RestorePreset(2));  // "Glitch"
    EXPECT_EQ(p.Value(kV1TrigMode), 2.);
    EXPECT_EQ(p.Value(kV1ESteps), 16.);
    EXPECT_EQ(p.Value(kV1EFills), 5.);
    EXPECT_DOUBLE_EQ(p.Value(kV1Size), 0.01);
    EXPECT_EQ(p.Value(kV2Size), p.plug.GetParam(kV2Size)->GetDefault());
    EXPECT_EQ(p.Value(kReverbMix), 0.);
    // The same preset leaves a different dry/wet value in each edition, which is why the test runs
    // both.
    EXPECT_EQ(p.Value(kDryWet), edition == EEdition::Effect ? 0.5 : 1.);
    // The parameters read back at once, while the voice's fields are checked after a block has
    // run.
    p.host.Process(16);
    EXPECT_EQ(p.Voice(0).triggerMode, 2);
    EXPECT_EQ(p.Voice(0).euclidSteps, 16);
    EXPECT_EQ(p.plug.PresetFiles().StateRevision(), revision) << "a recall is not an edit";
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
  // Gathers engine values as plain numbers so that two instances can be compared in one step. A
  // field left out of this list is not covered by the reset test, so new engine state has to be
  // added here.
  std::vector<double> s;
  for (int layer = 0; layer < 2; ++layer)
  {
    const GrainVoice& v = p.Voice(layer);
    for (double x : {double(v.speed), double(v.size), double(v.density), double(v.jitter), double(v.spread),
                     double(v.grainLevel), double(v.cutoff), double(v.decay), double(v.triggerMode),
                     double(v.euclidSteps), double(v.headCount), double(v.AmpEnvelope().attack), double(v.windowA)})
      s.push_back(x);
    // The macro targets are read from the probe by layer, as they are not fields of the voice.
    for (int d = 0; d < kMacroDestinationCount; ++d)
      s.push_back(TessaloomV2Probe::Macro(p.plug, layer).Target(d));
    s.push_back(TessaloomV2Probe::Routed(p.plug).DensityTarget(layer));
    s.push_back(p.plug.Engine().GetLayer(layer).Engine());
  }
  s.push_back(TessaloomV2Probe::Sub(p.plug).Level());
  s.push_back(p.plug.Engine().VoiceMode());
  s.push_back(TessaloomV2Probe::Routed(p.plug).Playing());
  return s;
}

TEST(InitPatchTest, ResetToInitPatchGivesAFreshInstancesState)
{
  PlugUnderTest fresh;
  // Both instances render a 64-frame block before the comparison, so both engines have taken up
  // their parameters.
  fresh.host.Process(64);

  PlugUnderTest p;
  // Moves the instance far from the initial patch: a preset first, then single edits to layers,
  // sub level, engine and voice mode.
  ASSERT_TRUE(p.plug.RestorePreset(6));  // "Dark Texture"
  p.Set(kV2HeadCount, 3.);
  p.Set(kGlobalPlay, 1.);
  p.Set(kV1SubLevel, 0.8);
  p.Set(kV2PlaybackEngine, 1.);
  p.Set(kVoiceMode, 0.);
  p.host.Process(64);
  const uint64_t presets = p.plug.PresetFiles().PresetRevision();
  // The state must be dirty beforehand, or the check for a clean state after the reset would prove
  // nothing.
  ASSERT_TRUE(p.plug.PresetFiles().StateDirty());

  TessaloomV2Probe::ResetToInitPatch(p.plug);
  p.host.Process(64);
  EXPECT_EQ(Params(p), Params(fresh));
  EXPECT_EQ(EngineState(p), EngineState(fresh));
  // The reset counts as exactly one preset change.
  EXPECT_EQ(p.plug.PresetFiles().PresetRevision(), presets + 1);
  EXPECT_FALSE(p.plug.PresetFiles().StateDirty());
}

TEST(InitPatchTest, ReapplyLeavesInputOutUnlessAsked)
{
  PlugUnderTest p;
  // Sets the value on the parameter object alone, so it is the re-application that has to carry it
  // to the rest of the plug-in.
  p.plug.GetParam(kInputMode)->Set(1.);
  TessaloomV2Probe::ReapplyAllParams(p.plug, false);
  // The request is looked at only after an idle tick, in both halves, so that a start raised by
  // the tick would be seen as well.
  p.host.Idle();
  EXPECT_FALSE(TessaloomV2Probe::Live(p.plug).RecordStartRequested());
  TessaloomV2Probe::ReapplyAllParams(p.plug, true);
  p.host.Idle();
  EXPECT_TRUE(TessaloomV2Probe::Live(p.plug).RecordStartRequested());
}

TEST(InitPatchTest, ReapplySelectsLayerModeAndSnapsTheSmoothers)
{
  PlugUnderTest p;
  p.plug.GetParam(kVoiceMode)->Set(0.);
  p.plug.GetParam(kV1Density)->Set(300.);
  TessaloomV2Probe::ReapplyAllParams(p.plug, true);
  // The stored 0 comes back as 1: re-applying puts the voice mode parameter itself back to layer
  // mode.
  EXPECT_EQ(p.Value(kVoiceMode), 1.);
  // A single frame leaves no time to glide, so the density reaches 300 only if the smoother was
  // snapped.
  p.host.Process(1);
  EXPECT_FLOAT_EQ(p.Voice(0).density, 300.f) << "the density jumps rather than glides after a re-application";
}
// The plug-in hands out its engine as const; the cast gives the tests the calls that change it,
// such as choosing the edited layer.
LayerEngine& EngineOf(PlugUnderTest& p) { return const_cast<LayerEngine&>(p.plug.Engine()); }

// Longer than any pause between the blocks of a processing host: a host that waits this long has stopped.
void PauseProcessing() { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }

// A file in each layer, installed by the audio block; a block has just run.
void LoadBothLayers(PlugUnderTest& p)
{
  const fs::path folder = fs::temp_directory_path() / "init-patch";
  fs::create_directories(folder);
  for (int layer = 0; layer < 2; ++layer)
  {
    // The layers get 3000 and 4000 samples, so their lengths tell them apart.
    std::vector<float> samples(3000 + 1000 * size_t(layer));
    for (size_t i = 0; i < samples.size(); ++i)
      samples[i] = 0.5f * float(std::sin(double(i) * 0.05));
    const fs::path file = folder / ("layer" + std::to_string(layer) + ".wav");
    fixtures::WriteBytes(file, fixtures::Wav16(samples, 1, 48000));
    // The load goes to the layer being edited, so this has to come before it.
    EngineOf(p).SetEditedLayer(layer);
    ASSERT_TRUE(p.plug.LoadAudioFile(file.string(), false));
    // Waits up to ten seconds, 2000 times 5 ms, for the loader. A timeout is not reported here but
    // fails the path check below.
    for (int i = 0; i < 2000 && TessaloomV2Probe::Samples(p.plug).AudioMailbox().pending[size_t(layer)].load(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The finished load is handed on, a block installs it, and the second call settles what the
    // block left. Only then is the path checked.
    TessaloomV2Probe::Samples(p.plug).ApplyFinishedLoads();
    p.host.Process(64);
    TessaloomV2Probe::Samples(p.plug).ApplyFinishedLoads();
    ASSERT_EQ(TessaloomV2Probe::Samples(p.plug).Names().Path(layer), file.string());
  }
  // Leaves layer 1 as the edited layer, so later loads by the callers go there. The ASSERTs return
  // from this helper only; the calling test runs on after a failure.
  EngineOf(p).SetEditedLayer(0);
  ASSERT_GT(EngineOf(p).Layer1Buffer().length, 0u);
  ASSERT_GT(EngineOf(p).Layer2OwnBuffer()->length, 0u);
}

// What the layers hold and show: lengths, loop state, which buffer layer 2 plays, paths and the shown name.
std::vector<std::string> SampleState(PlugUnderTest& p)
{
  LayerEngine& engine = EngineOf(p);
  // Strings let numbers, flags and paths share one list, and a mismatch prints readably.
  std::vector<std::string> s;
  for (const SampleBuffer* b : {&engine.Layer1Buffer(), engine.Layer2OwnBuffer()})
    for (uint64_t x : {uint64_t(b->length), b->EffectiveLength(), uint64_t(b->loopMode), uint64_t(b->recording.load())})
      s.push_back(std::to_string(x));
  s.push_back(engine.Layer2Independent() ? "own" : "shared");
  s.push_back(TessaloomV2Probe::Samples(p.plug).Names().Path(0));
  s.push_back(TessaloomV2Probe::Samples(p.plug).Names().Path(1));
  s.push_back(p.plug.DisplayedFileName());
  return s;
}

TEST(InitPatchTest, ResetToInitPatchEmptiesBothLayersAtTheNextBlockOrAtOnceWithoutBlocks)
{
  PlugUnderTest fresh;
  fresh.host.Process(64);
  enum class Host
  {
    Processing,
    Paused,
    StopsAfterTheReset,
  };
  for (Host host : {Host::Processing, Host::Paused, Host::StopsAfterTheReset})
  {
    SCOPED_TRACE(int(host));
    PlugUnderTest p;
    LoadBothLayers(p);
    // Processing must have visibly stopped before the reset for the layers to be emptied at once;
    // in the other two cases a block has just run.
    if (host == Host::Paused)
      PauseProcessing();
    else
      p.host.Process(64);
    TessaloomV2Probe::ResetToInitPatch(p.plug);
    EXPECT_TRUE(p.plug.DisplayedFileName().empty());
    EXPECT_TRUE(TessaloomV2Probe::Samples(p.plug).Names().Path(0).empty());
    EXPECT_TRUE(TessaloomV2Probe::Samples(p.plug).Names().Path(1).empty());
    const bool waits = host != Host::Paused;
    // With a running host the silence waits as a pending replacement for each layer, while the
    // names above are already empty.
    EXPECT_EQ(TessaloomV2Probe::Samples(p.plug).Replacements().Pending(0), waits);
    EXPECT_EQ(TessaloomV2Probe::Samples(p.plug).Replacements().Pending(1), waits);
    if (waits)
    {
      EXPECT_GT(EngineOf(p).Layer1Buffer().length, 0u) << "the running block's audio stays until the next block";
    }
    if (host == Host::Processing)
      p.host.Process(64);
    if (host == Host::StopsAfterTheReset)
    {
      PauseProcessing();
      // No further block comes in this case, so the pending replacements have to be served from
      // outside the audio block once the pause is long enough.
      TessaloomV2Probe::Samples(p.plug).ServeSampleHandoversWhileNotProcessing();
    }
    EXPECT_EQ(SampleState(p), SampleState(fresh));
    // Checks again after another round of loads and a block, so that old audio coming back late
    // would show.
    TessaloomV2Probe::Samples(p.plug).ApplyFinishedLoads();
    p.host.Process(64);
    EXPECT_EQ(SampleState(p), SampleState(fresh));
  }
}

TEST(InitPatchTest, AStateSavedBeforeTheNextBlockHoldsTheClearedLayers)
{
  PlugUnderTest p;
  LoadBothLayers(p);
  p.host.Process(64);
  TessaloomV2Probe::ResetToInitPatch(p.plug);
  // The chunk must be saved while the old audio is still in the buffers; without a pending
  // replacement the test would not cover that moment.
  ASSERT_TRUE(TessaloomV2Probe::Samples(p.plug).Replacements().Pending(0));
  iplug::IByteChunk chunk;
  ASSERT_TRUE(p.plug.SerializeState(chunk));

  PlugUnderTest q;
  LoadBothLayers(q);
  // With q paused, the restore has to empty its loaded layers without help from a block, and none
  // runs before the lengths are read.
  PauseProcessing();
  ASSERT_GT(q.plug.UnserializeState(chunk, 0), 0);
  EXPECT_EQ(EngineOf(q).Layer1Buffer().length, 0u);
  EXPECT_EQ(EngineOf(q).Layer2OwnBuffer()->length, 0u);
}

TEST(InitPatchTest, ConcurrentResetsClearsAndLoadsWhileBlocksRenderTheLayers)
{
  PlugUnderTest p;
  LoadBothLayers(p);
  p.Set(kGlobalPlay, 1.);
  // Copied now, because the resets empty the stored path.
  const std::string file = TessaloomV2Probe::Samples(p.plug).Names().Path(0);
  std::atomic<bool> stop{false};
  bool reloaded = true;
  std::thread ui(
    [&]
    {
      for (int i = 0; i < 6; ++i)
      {
        TessaloomV2Probe::ResetToInitPatch(p.plug);
        TessaloomV2Probe::Samples(p.plug).ApplyFinishedLoads();
        // The reset also stops playback, so it is started again to keep the blocks rendering the
        // layers.
        p.Set(kGlobalPlay, 1.);
        // Clears layer 1 in even rounds and layer 2 in odd ones.
        TessaloomV2Probe::Samples(p.plug).ClearLayerSample(i % 2);
        // The next reset meets layer 1 holding audio again.
        reloaded = reloaded && p.plug.LoadAudioFile(file, false);
        // Waiting for the load keeps the rounds from piling up. After one failure the short
        // circuit skips the remaining loads, but the resets go on.
        reloaded = reloaded && WaitUntil(
                                 [&]
                                 {
                                   TessaloomV2Probe::Samples(p.plug).ApplyFinishedLoads();
                                   return !TessaloomV2Probe::Samples(p.plug).LayerLoading(0);
                                 },
                                 kHangLimit);
      }
      TessaloomV2Probe::ResetToInitPatch(p.plug);
      stop = true;
    });
  bool finite = true;
  while (!stop.load())
  {
    p.host.Process(256);
    double peak = 0., rms = 0.;
    // Measure stands first so that it runs for each block, even after one has already failed.
    finite = p.Measure(peak, rms) && finite;
  }
  ui.join();
  // The last reset's silence is installed by the first block that finds the swap lock free: a pitch analysis landing
  // or the committer may hold its shared side for a moment, for longer where the machine is busy.
  SampleSlots& samples = TessaloomV2Probe::Samples(p.plug);
  EXPECT_TRUE(WaitUntil(
    [&]
    {
      p.host.Process(64);
      return !samples.Replacements().Pending(0) && !samples.Replacements().Pending(1);
    },
    kHangLimit));
  // Called after the replacements are in, so that nothing left over is still waiting when the
  // lengths and the name are read.
  samples.ApplyFinishedLoads();
  EXPECT_TRUE(reloaded);
  EXPECT_TRUE(finite);
  EXPECT_EQ(EngineOf(p).Layer1Buffer().length, 0u);
  EXPECT_EQ(EngineOf(p).Layer2OwnBuffer()->length, 0u);
  EXPECT_TRUE(p.plug.DisplayedFileName().empty());
}
}  // namespace
