// Live recording, layer clearing, WAV export and clipboard copies through the plug-in under the test host.
#include "core/StagedState.h"
#include "core/TessaloomV2.h"
#include "platform/iplug/TestHost.h"
#include "platform/os/FileClipboard.h"
#include "tests/CommandOutput.h"
#include "tests/PrivateXServerSuite.h"
#include "tests/core/PlugFixture.h"
#include "tests/core/TessaloomV2Probe.h"
#include "tests/vst3/StateWithAudio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using iplug::TestHost;

namespace
{
class LivePlugin : public ::testing::Test
{
protected:
  void SetUp() override
  {
    host.SetChannelConnections(2, 2);
    host.Reset(48000., 512);
  }

  TessaloomV2& Plug() { return host.PlugAs<TessaloomV2>(); }
  SampleBuffer& Buffer(int layer)
  {
    auto& engine = const_cast<LayerEngine&>(Plug().Engine());
    return *engine.EffectiveBuffer(layer);
  }
  double Value(int param) { return Plug().GetParam(param)->Value(); }
  // A host change; the idle tick then serves what the change asked of it (a live Input's take start).
  void SetPlain(int param, double value)
  {
    host.SetParamFromHost(param, Plug().GetParam(param)->ToNormalized(value));
    host.Idle();
  }
  // Blocks of input whose left channel counts frames from start (scaled) and whose right is its negative; in real
  // time, each block takes at least its length on the wall clock, as a host's with a deadline does (a render faster
  // than that has the block commit recording memory itself).
  void Feed(int frames, int block = 512, bool realTime = false)
  {
    for (int done = 0; done < frames; done += block)
    {
      const auto began = std::chrono::steady_clock::now();
      const int n = std::min(block, frames - done);
      host.Input(0).resize(size_t(n));
      host.Input(1).resize(size_t(n));
      for (int i = 0; i < n; ++i)
      {
        host.Input(0)[size_t(i)] = double(fed % 1000) / 1000.;
        host.Input(1)[size_t(i)] = -double(fed % 1000) / 1000.;
        ++fed;
      }
      host.Process(n);
      if (realTime)
        std::this_thread::sleep_until(began +
                                      std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                        std::chrono::duration<double>(double(n) / host.Plug().GetSampleRate())));
    }
  }
  // A take of exactly frames on the selected layer, stopped by the toggle.
  void RecordTake(int layer, int frames)
  {
    TessaloomV2Probe::ToggleLiveRecording(Plug(), layer);
    Feed(frames);
    TessaloomV2Probe::ToggleLiveRecording(Plug(), layer);
    host.Process(0);
  }

  TestHost host{MakeTestPlug};
  int fed = 0;
};

fs::path Scratch(const std::string& name)
{
  const fs::path folder = fs::path(std::getenv("TMPDIR")) / "layer-audio";
  fs::create_directories(folder);
  return folder / name;
}
}  // namespace

TEST_F(LivePlugin, LoopLengthFollowsModeDivisionTempoAndRate)
{
  struct Case
  {
    double rate, bpm, mode, div, seconds, hostSync;
    uint64_t frames;
  };
  const Case cases[] = {
    {48000, 120, 1, 2, 6, 0, 96000},  // 1 bar
    {48000, 120, 1, 0, 6, 0, 24000},  // 1/4
    {48000, 120, 1, 5, 6, 0, 768000},  // 8 bars
    {44100, 120, 2, 2, 6, 0, 264600},  // absolute 6 s
    {48000, 120, 2, 2, 30, 0, 1440000}, {48000, 120, 2, 2, 0.5, 0, 24000},
    {48000, 120, 0, 2, 6, 0, 288000},  // Auto, free
    {48000, 100, 0, 2, 6, 1, 115200},  // Auto, host sync: one bar
  };
  for (const Case& c : cases)
  {
    host.Reset(c.rate, 512);
    Plug().GetParam(kBPM)->Set(c.bpm);
    Plug().GetParam(kV2LiveLenMode)->Set(c.mode);
    Plug().GetParam(kV2LiveLenDiv)->Set(c.div);
    Plug().GetParam(kV2LiveLen)->Set(c.seconds);
    Plug().GetParam(kHostSync)->Set(c.hostSync);
    EXPECT_EQ(TessaloomV2Probe::Live(Plug()).LiveRecordLengthFrames(1), c.frames)
      << c.rate << " " << c.mode << " " << c.div;
  }
}

TEST_F(LivePlugin, ToggleRecordsATakeAndTheSecondToggleStopsIt)
{
  Plug().GetParam(kGlobalPlay)->Set(0.);
  TessaloomV2Probe::ToggleLiveRecording(Plug(), 0);
  EXPECT_EQ(Value(kInputMode), 1.);
  EXPECT_EQ(Value(kGlobalPlay), 1.);
  Feed(3000);
  SampleBuffer& buffer = Buffer(0);
  EXPECT_TRUE(buffer.recording.load());
  EXPECT_EQ(buffer.length, 3000u);
  EXPECT_FLOAT_EQ(buffer.left[1234], 0.234f);
  EXPECT_FLOAT_EQ(buffer.right[1234], -0.234f);

  TessaloomV2Probe::ToggleLiveRecording(Plug(), 0);
  EXPECT_TRUE(buffer.recording.load()) << "the audio thread stops it";
  Feed(512);
  EXPECT_FALSE(buffer.recording.load());
  EXPECT_EQ(Value(kInputMode), 0.);
  EXPECT_EQ(buffer.length, 3000u);
  EXPECT_EQ(buffer.loopMode, 0);
  EXPECT_EQ(buffer.sampleRate, 48000.f);
}

TEST_F(LivePlugin, ATakeThatFillsTheBufferStopsWithInputBackToFile)
{
  SetPlain(kInputMode, 1.);
  Feed(5760000 + 8192, 8192);
  SampleBuffer& buffer = Buffer(0);
  EXPECT_FALSE(buffer.recording.load());
  EXPECT_EQ(buffer.length, 5760000u);
  EXPECT_EQ(Value(kInputMode), 0.);
}

TEST_F(LivePlugin, VoicesOffEndsATakeWithoutStartingAnotherOverIt)
{
  SetPlain(kInputMode, 1.);
  Feed(2048);
  TessaloomV2Probe::Live(Plug()).EndRecordingsForVoicesOff();
  SampleBuffer& buffer = Buffer(0);
  EXPECT_FALSE(buffer.recording.load());
  const float kept = buffer.left[100];
  Feed(1024);
  EXPECT_FALSE(buffer.recording.load());
  EXPECT_EQ(buffer.length, 2048u);
  EXPECT_EQ(buffer.left[100], kept);
  EXPECT_EQ(Value(kInputMode), 0.);
}

TEST_F(LivePlugin, ContinuousLoopRestartsAfterVoicesOffAndChangesLengthWhileRunning)
{
  Plug().GetParam(kV1LiveFB)->Set(1.0);
  SetPlain(kInputMode, 2.);
  EXPECT_EQ(Value(kVoiceMode), 1.);
  Feed(512);
  SampleBuffer& buffer = Buffer(0);
  ASSERT_TRUE(buffer.recording.load());
  EXPECT_EQ(buffer.loopMode, 1);
  EXPECT_EQ(buffer.loopLength, 288000u);
  EXPECT_FLOAT_EQ(buffer.feedback, 0.98f);

  Feed(60000 - 512);
  EXPECT_EQ(buffer.writeIndex, 60000u);
  // Absolute 1 s: the running loop shrinks at the next block and goes on at the wrapped index.
  SetPlain(kV1LiveLen, 1.0);
  SetPlain(kV1LiveLenMode, 2.);
  EXPECT_EQ(buffer.loopLength, 288000u) << "the length changes only in the audio block";
  Feed(100, 100);
  EXPECT_EQ(buffer.loopLength, 48000u);
  EXPECT_EQ(buffer.writeIndex, 12100u);
  // The tempo does not move a running loop.
  SetPlain(kBPM, 90.);
  Feed(100, 100);
  EXPECT_EQ(buffer.loopLength, 48000u);
  SetPlain(kV1LiveFB, 0.25);
  Feed(1);
  EXPECT_FLOAT_EQ(buffer.feedback, 0.25f);

  // Voices off ends the loop; with Input still on Live Continuous it restarts over its audio.
  TessaloomV2Probe::Live(Plug()).EndRecordingsForVoicesOff();
  EXPECT_FALSE(buffer.recording.load());
  Feed(10);
  EXPECT_TRUE(buffer.recording.load());
  EXPECT_EQ(Value(kInputMode), 2.);

  // The toggle stops it for good; the loop stays playable.
  TessaloomV2Probe::ToggleLiveRecording(Plug(), 0);
  Feed(10);
  EXPECT_FALSE(buffer.recording.load());
  EXPECT_EQ(Value(kInputMode), 0.);
  EXPECT_EQ(buffer.EffectiveLength(), 48000u);
}

TEST_F(LivePlugin, ALiveInputRecordsWithNoIdleTick)
{
  // An offline render on a worker thread runs no idle tick: the parameter change alone has the next block start.
  for (int mode : {1, 2})
  {
    TestHost render{MakeTestPlug};
    render.SetChannelConnections(2, 2);
    render.Reset(48000., 512);
    auto& plug = render.PlugAs<TessaloomV2>();
    render.SetParamFromHost(kInputMode, plug.GetParam(kInputMode)->ToNormalized(double(mode)));
    const auto sine = [](size_t t) { return 0.5 * std::sin(0.01 * double(t)); };
    size_t t = 0;
    for (int b = 0; b < 8; ++b)
    {
      for (int c = 0; c < 2; ++c)
        render.Input(c).resize(512);
      for (size_t i = 0; i < 512; ++i, ++t)
      {
        render.Input(0)[i] = sine(t);
        render.Input(1)[i] = -sine(t);
      }
      render.Process(512);
    }
    const SampleBuffer& buffer = *plug.Engine().EffectiveBuffer(0);
    ASSERT_TRUE(buffer.recording.load()) << mode;
    EXPECT_EQ(plug.GetParam(kInputMode)->Value(), double(mode));
    EXPECT_EQ(plug.GetParam(kGlobalPlay)->Value(), 1.) << mode << ": the take is heard";
    EXPECT_EQ(mode == 1 ? uint64_t(buffer.length) : uint64_t(buffer.writeIndex), t) << mode;
    // A loop's first frames lie in its edge fade.
    for (size_t i = mode == 1 ? 0 : buffer.fadeLength; i < t; ++i)
    {
      ASSERT_EQ(buffer.left[i], float(sine(i))) << mode << ", frame " << i;
      ASSERT_EQ(buffer.right[i], float(-sine(i))) << mode << ", frame " << i;
    }
  }
}

// Host automation switches Input to Live Continuous into a 30 s loop at 192 kHz, where the committer's slices of
// 65,536 frames are a third of a second, while the committer is held up by a busy machine: the loop starts in real
// time over the memory committed ahead of it and loses no input while that lasts, and goes on whole once the
// committer comes round.
TEST_F(LivePlugin, ALoopThatStartsWhileTheCommitterIsHeldUpLosesNoInput)
{
  constexpr double kRate = 192000.;
  host.Reset(kRate, 512);
  SetPlain(kV1LiveLenMode, 2.);
  SetPlain(kV1LiveLen, 30.);
  SampleSlots& samples = TessaloomV2Probe::Samples(Plug());
  samples.StopCommittingRecordingMemory();
  {
    // As the wrapper routes a block's automation: the change only wakes the committer.
    const AudioSide::OwnerScope inTheBlock(TessaloomV2Probe::Side(Plug()));
    host.SetParamFromHost(kInputMode, Plug().GetParam(kInputMode)->ToNormalized(2.));
  }
  const int first = fed;
  Feed(int(1.5 * kRate), 512, true);
  // Saved while the loop still grows into its 30 s: at that length, what it recorded and then silence, as it is once
  // the committer has come round.
  {
    ASSERT_LT(Buffer(0).loopLength, uint64_t(30. * kRate)) << "the loop has grown into its length already";
    iplug::IByteChunk chunk;
    ASSERT_TRUE(Plug().SerializeState(chunk));
    const std::vector<vst3test::StoredLayer> layers =
      vst3test::StoredLayers({chunk.GetData(), chunk.GetData() + chunk.Size()});
    ASSERT_FALSE(layers.empty());
    const vst3test::StoredLayer& saved = layers[0];
    ASSERT_EQ(saved.frames, uint32_t(30. * kRate)) << "the saved loop's length";
    const uint64_t head = uint64_t(fed - first);
    uint64_t wrong = 0;
    for (uint64_t i = Buffer(0).fadeLength; i < saved.frames; ++i)
    {
      float left = 0.f;
      std::memcpy(&left, saved.samples.data() + i * 4, 4);
      const float expected = i < head ? float(double((uint64_t(first) + i) % 1000) / 1000.) : 0.f;
      wrong += left != expected ? 1 : 0;
    }
    EXPECT_EQ(wrong, 0u) << "saved frames that are neither what the loop recorded nor the silence it grows into";
  }
  samples.KeepRecordingMemoryCommitted(kRate);
  Feed(int(0.5 * kRate), 512, true);

  const SampleBuffer& loop = Buffer(0);
  ASSERT_TRUE(loop.recording.load());
  ASSERT_TRUE(loop.IsLiveLoop());
  EXPECT_EQ(loop.loopLength, uint64_t(30. * kRate));
  const uint64_t recorded = uint64_t(fed - first);
  EXPECT_EQ(loop.writeIndex, recorded) << "the head stood at the committed edge, and the input meanwhile was lost";
  // A loop's first frames lie in its edge fade.
  uint64_t wrong = 0;
  uint64_t firstWrong = 0;
  for (uint64_t i = loop.fadeLength; i < recorded; ++i)
  {
    const double in = double((uint64_t(first) + i) % 1000) / 1000.;
    if ((loop.left[i] != float(in) || loop.right[i] != float(-in)) && wrong++ == 0)
      firstWrong = i;
  }
  EXPECT_EQ(wrong, 0u) << "frames that are not the input's, the first at " << firstWrong << " of " << recorded;
}

TEST_F(LivePlugin, ALiveValueSeenBeforeItsChangeIsRoutedWaitsForTheStartRequest)
{
  // The value lands first and its change is routed just after, possibly while a block runs on another thread.
  Plug().GetParam(kInputMode)->Set(1.);
  Feed(512);
  EXPECT_EQ(Value(kInputMode), 1.);
  Plug().OnParamChange(kInputMode, iplug::kUI, -1);
  Feed(512);
  EXPECT_TRUE(Buffer(0).recording.load());
  EXPECT_EQ(Buffer(0).length, 512u);
  // A take that ends while Input stays on Live still returns Input to File.
  // The pedal's button 2 held long clears layer 1 at the next block.
  TessaloomV2Probe::Host(Plug()).PedalButtons().OnButton(1, true, 0);
  TessaloomV2Probe::Host(Plug()).PedalButtons().OnButton(1, false, PedalButtonQueue::kLongPressNs);
  TessaloomV2Probe::ServePedalEvents(Plug());
  Feed(512);
  EXPECT_FALSE(Buffer(0).recording.load());
  EXPECT_EQ(Value(kInputMode), 0.);
}

TEST_F(LivePlugin, OnlyAChangeToALiveInputStartsATake)
{
  const double live = Plug().GetParam(kInputMode)->ToNormalized(1.);
  host.SetParamFromHost(kInputMode, live);
  Feed(1024);
  ASSERT_TRUE(Buffer(0).recording.load());
  // The host sends the value again, also after a reset at the same rate: the take goes on.
  host.SetParamFromHost(kInputMode, live);
  Feed(512);
  host.Reset(48000., 512);
  host.SetParamFromHost(kInputMode, live);
  Feed(512);
  EXPECT_TRUE(Buffer(0).recording.load());
  EXPECT_EQ(Buffer(0).length, 2048u);
  // A restore leaves Input on File, so the host's live value after it is a change: a new take starts.
  iplug::IByteChunk chunk;
  ASSERT_TRUE(Plug().SerializeState(chunk));
  ASSERT_GT(Plug().UnserializeState(chunk, 0), 0);
  EXPECT_EQ(Value(kInputMode), 0.);
  host.SetParamFromHost(kInputMode, live);
  Feed(512);
  EXPECT_TRUE(Buffer(0).recording.load());
  EXPECT_EQ(Buffer(0).length, 512u);
}

TEST_F(LivePlugin, ALiveTakeOnLayerTwoMovesToItsOwnBufferAndLeavesLayerOnesAudio)
{
  // Layer 2 shares layer 1's buffer: a take on layer 2 switches it to its own at the change, with no idle tick.
  host.SetParamFromHost(kV2Buffer, 0.);
  RecordTake(0, 1000);
  Feed(16);  // the block that serves the stop
  const float kept = Buffer(0).left[500];
  host.SetParamFromHost(kVoiceSel, Plug().GetParam(kVoiceSel)->ToNormalized(1.));
  host.SetParamFromHost(kInputMode, Plug().GetParam(kInputMode)->ToNormalized(1.));
  EXPECT_EQ(Value(kV2Buffer), 1.);
  Feed(1024);
  ASSERT_NE(&Buffer(1), &Buffer(0));
  EXPECT_TRUE(Buffer(1).recording.load());
  EXPECT_EQ(Buffer(1).length, 1024u);
  EXPECT_EQ(Buffer(0).length, 1000u);
  EXPECT_EQ(Buffer(0).left[500], kept);
}

TEST_F(LivePlugin, ALiveTakeOnLayerTwoBeforeItsBufferExistsWaitsForTheIdleTick)
{
  // Before the first reset layer 2 has no buffer of its own; making one allocates, which only the idle tick does.
  TestHost fresh{MakeTestPlug};
  fresh.SetChannelConnections(2, 2);
  auto& plug = fresh.PlugAs<TessaloomV2>();
  ASSERT_EQ(plug.Engine().Layer2OwnBuffer(), nullptr);
  fresh.SetParamFromHost(kVoiceSel, plug.GetParam(kVoiceSel)->ToNormalized(1.));
  fresh.SetParamFromHost(kInputMode, plug.GetParam(kInputMode)->ToNormalized(1.));
  EXPECT_EQ(plug.Engine().Layer2OwnBuffer(), nullptr);
  EXPECT_EQ(plug.GetParam(kGlobalPlay)->Value(), 1.) << "what needs no allocation is in place at once";
  fresh.Idle();
  ASSERT_NE(plug.Engine().Layer2OwnBuffer(), nullptr);
  EXPECT_EQ(plug.Engine().EffectiveBuffer(1), plug.Engine().Layer2OwnBuffer());
  EXPECT_EQ(plug.GetParam(kV2Buffer)->Value(), 1.);
  EXPECT_TRUE(TessaloomV2Probe::Live(plug).RecordStartRequested());
}

TEST_F(LivePlugin, LayerTwoRecordsIntoItsOwnBuffer)
{
  TessaloomV2Probe::ToggleLiveRecording(Plug(), 1);
  EXPECT_EQ(Value(kVoiceSel), 1.);
  EXPECT_EQ(Value(kV2Buffer), 1.);
  Feed(700);
  TessaloomV2Probe::ToggleLiveRecording(Plug(), 1);
  Feed(1);
  EXPECT_NE(&Buffer(1), &Buffer(0));
  EXPECT_EQ(Buffer(1).length, 700u);
  EXPECT_EQ(Buffer(0).length, 0u);
}

TEST_F(LivePlugin, ExportWritesTheRegionAndRefusesAnEmptyOne)
{
  RecordTake(0, 1000);
  ASSERT_EQ(Buffer(0).length, 1000u);
  const fs::path path = Scratch("take.wav");
  std::string error;
  ASSERT_TRUE(TessaloomV2Probe::Samples(Plug()).WriteLayerWav(path.string(), 0, 0.75f, 0.25f, &error)) << error;
  EXPECT_EQ(fs::file_size(path), 44u + 2000u);
  EXPECT_EQ(CommandOutput("soxi -s '" + path.string() + "'"), "500\n");
  EXPECT_EQ(CommandOutput("soxi -r '" + path.string() + "'"), "48000\n");

  const fs::path none = Scratch("none.wav");
  EXPECT_FALSE(TessaloomV2Probe::Samples(Plug()).WriteLayerWav(none.string(), 0, 0.5f, 0.5f, &error));
  EXPECT_FALSE(fs::exists(none));
  EXPECT_FALSE(TessaloomV2Probe::Samples(Plug()).WriteLayerWav(none.string(), 2, 0.f, 1.f));
  EXPECT_FALSE(TessaloomV2Probe::Samples(Plug()).WriteLayerWav("", 0, 0.f, 1.f));
  EXPECT_FALSE(fs::exists(none));
}

TEST_F(LivePlugin, ClearingEmptiesTheLayerAndItsSelection)
{
  RecordTake(0, 1000);
  TessaloomV2Probe::Samples(Plug()).Selections().Set(0, {0.2f, 0.6f, true});
  TessaloomV2Probe::Samples(Plug()).ClearLayerSample(0);
  EXPECT_NE(Buffer(0).left[500], 0.f) << "the running blocks' audio is replaced by the next block, not here";
  Feed(1);
  EXPECT_EQ(Buffer(0).length, 0u);
  EXPECT_EQ(Buffer(0).left[500], 0.f);
  EXPECT_FALSE(TessaloomV2Probe::Samples(Plug()).Selections().Get(0).active);
  EXPECT_FALSE(TessaloomV2Probe::Samples(Plug()).WriteLayerWav(Scratch("cleared.wav").string(), 0, 0.f, 1.f));

  // Layer 2 sharing layer 1's buffer: clearing it silences both.
  Plug().GetParam(kV2Buffer)->Set(0.);
  const_cast<LayerEngine&>(Plug().Engine()).SetLayer2OwnBuffer(false);
  RecordTake(0, 1000);
  TessaloomV2Probe::Samples(Plug()).ClearLayerSample(1);
  Feed(1);
  EXPECT_EQ(Buffer(0).length, 0u);
  TessaloomV2Probe::Samples(Plug()).ClearLayerSample(7);
}

TEST_F(LivePlugin, ClearingALoopKeepsItsLengthButClearingAllReturnsToLinear)
{
  SetPlain(kV1LiveLenMode, 2.);
  SetPlain(kV1LiveLen, 0.5);
  SetPlain(kInputMode, 2.);
  Feed(30000);
  SetPlain(kInputMode, 0.);
  Feed(1);
  ASSERT_EQ(Buffer(0).EffectiveLength(), 24000u);
  TessaloomV2Probe::Samples(Plug()).ClearLayerSample(0);
  Feed(1);
  EXPECT_EQ(Buffer(0).EffectiveLength(), 24000u);
  EXPECT_EQ(Buffer(0).loopMode, 1);
  EXPECT_EQ(Buffer(0).left[12000], 0.f);
  const fs::path path = Scratch("silent-loop.wav");
  ASSERT_TRUE(TessaloomV2Probe::Samples(Plug()).WriteLayerWav(path.string(), 0, 0.f, 1.f));
  EXPECT_EQ(fs::file_size(path), 44u + 24000u * 4u);
  TessaloomV2Probe::Samples(Plug()).ClearAllSamples();
  Feed(1);  // the block installs the silence
  EXPECT_EQ(Buffer(0).loopMode, 0);
  EXPECT_EQ(Buffer(0).EffectiveLength(), 0u);
}

TEST_F(LivePlugin, CopyPutsAReadableWavOnTheClipboard)
{
  PrivateXServer server;
  server.start();
  REQUIRE_PRIVATE_X_SERVER(server);
  RecordTake(0, 1000);
  std::string error;
  EXPECT_FALSE(TessaloomV2Probe::Samples(Plug()).CopyLayerAudioToClipboard(0, 0.4f, 0.4f, &error));
  EXPECT_EQ(error, "nothing to export");
  ASSERT_TRUE(TessaloomV2Probe::Samples(Plug()).CopyLayerAudioToClipboard(0, 0.f, 0.5f, &error)) << error;

  const std::string targets = CommandOutput("xclip -selection clipboard -t TARGETS -o");
  EXPECT_NE(targets.find("text/uri-list"), std::string::npos) << targets;
  const std::string uris = CommandOutput("xclip -selection clipboard -t text/uri-list -o");
  ASSERT_EQ(uris.substr(0, 7), "file://");
  ASSERT_EQ(uris.find("\r\n"), uris.size() - 2) << "one URI";
  const std::string path = uris.substr(7, uris.size() - 9);
  EXPECT_EQ(fs::path(path).filename().string().substr(0, 3), "tsl");
  EXPECT_EQ((fs::status(path).permissions() & fs::perms::all), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(CommandOutput("soxi -c '" + path + "'"), "2\n");
  EXPECT_EQ(CommandOutput("soxi -b '" + path + "'"), "16\n");
  EXPECT_EQ(CommandOutput("soxi -s '" + path + "'"), "500\n");

  // The next copy replaces the file on offer, and giving up the clipboard removes the last one.
  ASSERT_TRUE(TessaloomV2Probe::Samples(Plug()).CopyLayerAudioToClipboard(0, 0.5f, 1.f, &error)) << error;
  EXPECT_FALSE(fs::exists(path));
  const auto offered = os::FileClipboard::Shared().OfferedFile();
  ASSERT_TRUE(offered);
  os::FileClipboard::Shared().Stop();
  EXPECT_FALSE(fs::exists(*offered));
}

TEST_F(LivePlugin, StartRemovesClipboardFilesLeftByAnEarlierRun)
{
  const auto folder = os::PrivateTemporaryFolder("clipboard");
  ASSERT_TRUE(folder);
  const fs::path left = *folder / "tslAbCdEf.wav";
  std::ofstream(left) << "left over";
  os::HeldTemporaryFile held = os::CreateHeldTemporaryFile(*folder, "tsl", ".wav");
  TestHost another{MakeTestPlug};
  EXPECT_FALSE(fs::exists(left));
  EXPECT_TRUE(fs::exists(held.path)) << "a file another program still offers stays";
  os::RemoveHeldFile(held);
}

TEST_F(LivePlugin, ConcurrentLengthAndFeedbackChangesReachARunningLoopThroughTheAudioThread)
{
  SetPlain(kV1LiveLenMode, 2.);
  SetPlain(kInputMode, 2.);
  std::atomic<bool> done{false};
  std::thread audio(
    [&]
    {
      std::vector<float> left(256, 0.1f), right(256, -0.1f);
      while (!done.load())
      {
        TessaloomV2Probe::Live(Plug()).TakeRecordStopRequests();
        TessaloomV2Probe::Live(Plug()).RecordLiveInput(left.data(), right.data(), 256);
      }
    });
  for (int i = 0; i < 3000; ++i)
  {
    Plug().GetParam(kV1LiveLen)->Set(0.5 + (i % 50) * 0.5);
    TessaloomV2Probe::Live(Plug()).OnLiveRecordingParamChange(kV1LiveLen);
    Plug().GetParam(kV1LiveFB)->Set((i % 10) * 0.1);
    TessaloomV2Probe::Live(Plug()).OnLiveRecordingParamChange(kV1LiveFB);
  }
  Plug().GetParam(kV1LiveLen)->Set(2.0);
  TessaloomV2Probe::Live(Plug()).OnLiveRecordingParamChange(kV1LiveLen);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  done.store(true);
  audio.join();
  Feed(1);
  EXPECT_EQ(Buffer(0).loopLength, 96000u);
  EXPECT_LT(Buffer(0).writeIndex, 96000u);
  EXPECT_TRUE(Buffer(0).recording.load());
}

TEST_F(LivePlugin, ARateChangeEndsALoopKeepsItsAudioAndReturnsInputToFile)
{
  SetPlain(kV1LiveLenMode, 2.);
  SetPlain(kV1LiveLen, 0.5);
  SetPlain(kInputMode, 2.);
  Feed(30000);
  SampleBuffer& buffer = Buffer(0);
  ASSERT_TRUE(buffer.recording.load());
  const float kept = buffer.left[1000];
  host.Reset(44100., 512);
  EXPECT_FALSE(buffer.recording.load());
  EXPECT_EQ(Value(kInputMode), 0.);
  EXPECT_EQ(buffer.sampleRate, 48000.f);
  EXPECT_EQ(buffer.EffectiveLength(), 24000u);
  Feed(512);
  EXPECT_FALSE(buffer.recording.load());
  EXPECT_EQ(buffer.left[1000], kept);
  // A new start clears the buffer and records at the new rate.
  SetPlain(kInputMode, 2.);
  Feed(512);
  EXPECT_TRUE(buffer.recording.load());
  EXPECT_EQ(buffer.sampleRate, 44100.f);
  EXPECT_EQ(buffer.loopLength, 22050u);
}

namespace
{
// A plug-in whose layer 1 holds 20 s of a tone, playing it.
struct LongLayer
{
  LongLayer()
  {
    host.SetChannelConnections(2, 2);
    host.Reset(48000., 512);
    SampleBuffer& buffer = plug.Engine().Layer1Buffer();
    for (size_t i = 0; i < 20 * 48000; ++i)
      buffer.left[i] = buffer.right[i] = 0.5f * std::sin(0.05f * float(i));
    buffer.length = 20 * 48000;
    Set(kGlobalPlay, 1.);
  }
  void Set(int param, double plain)
  {
    host.SetParamFromHost(param, plug.GetParam(param)->ToNormalized(plain));
    host.Idle();
  }
  // A block of input: a 330 Hz sine from frame `from`, or silence.
  void Process(int from, bool silent)
  {
    for (int c = 0; c < 2; ++c)
    {
      host.Input(c).resize(512);
      for (int i = 0; i < 512; ++i)
        host.Input(c)[size_t(i)] = silent ? 0. : 0.4 * std::sin(2. * 3.14159265 * 330. * double(from + i) / 48000.);
    }
    host.Process(512);
  }
  StagedAudio Saved()
  {
    iplug::IByteChunk chunk;
    StagedState staged;
    EXPECT_TRUE(plug.SerializeState(chunk));
    EXPECT_TRUE(StageStateChunk(chunk, 0, {plug.Engine().Layer1Buffer().capacity, 48000.}, staged));
    return std::move(staged.audio[0]);
  }

  TestHost host{MakeTestPlug};
  TessaloomV2& plug = host.PlugAs<TessaloomV2>();
};
}  // namespace

// A take right after a long layer plays exactly as a take over a cleared buffer: the grains never reach the old
// audio past the take's length, and a save holds the take alone.
TEST(LiveTakeAfterALongLayer, PlaysAsATakeOverAClearedBuffer)
{
  LongLayer take;
  LongLayer cleared;
  for (int b = 0; b < 25; ++b)
  {
    take.Process(0, true);
    cleared.Process(0, true);
  }
  take.Set(kInputMode, 1.);
  cleared.Set(kInputMode, 1.);
  cleared.plug.Engine().Layer1Buffer().Clear();
  for (int b = 0; b < 100; ++b)
  {
    take.Process(b * 512, false);
    cleared.Process(b * 512, false);
    for (int c = 0; c < 2; ++c)
      for (size_t i = 0; i < 512; ++i)
        ASSERT_EQ(take.host.Output(c)[i], cleared.host.Output(c)[i]) << "block " << b << ", channel " << c;
  }
  const SampleBuffer& recorded = cleared.plug.Engine().Layer1Buffer();
  ASSERT_EQ(recorded.length, 100u * 512u);
  const StagedAudio saved = take.Saved();
  ASSERT_EQ(saved.frames, 100u * 512u);
  for (size_t i = 0; i < saved.frames; ++i)
    ASSERT_EQ(saved.left[i], recorded.left[i]) << "frame " << i;
}

// A loop started afresh over a long layer, recording silence, holds nothing but silence wherever it is read, block
// after block while the old audio is zeroed behind the scenes, and saves as silence of its length.
TEST(LiveTakeAfterALongLayer, ALoopReadsOnlySilenceWhileTheOldAudioIsZeroed)
{
  LongLayer layer;
  layer.Set(kV1LiveLenMode, 2.);
  layer.Set(kV1LiveLen, 10.);
  layer.Set(kInputMode, 2.);
  const SampleBuffer& buffer = layer.plug.Engine().Layer1Buffer();
  for (int b = 0; b < 40; ++b)
  {
    layer.Process(0, true);
    ASSERT_EQ(buffer.loopLength, 480000u);
    for (uint64_t i = 0; i < buffer.ReadableFrames(); ++i)
      ASSERT_EQ(buffer.left[i], 0.f) << "block " << b << ", frame " << i;
  }
  EXPECT_EQ(buffer.ReadableFrames(), 480000u);
  const StagedAudio saved = layer.Saved();
  ASSERT_EQ(saved.frames, 480000u);
  EXPECT_EQ(std::count(saved.left.begin(), saved.left.begin() + 480000, 0.f), 480000);
}
