// Audio-file loads through the plug-in: tickets, the hand-off to the audio block and back, layer 2's own buffer,
// failures, and pitch tracking requests.
#include "core/TessaloomV2.h"
#include "platform/iplug/TestHost.h"
#include "platform/os/FileClipboard.h"
#include "tests/PrivateXServerSuite.h"
#include "tests/TestSignals.h"
#include "tests/WaitUntil.h"
#include "tests/core/PlugFixture.h"
#include "tests/core/TessaloomV2Probe.h"
#include "tests/storage/AudioFixtures.h"
#include "tests/vst3/StateWithAudio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;
using iplug::TestHost;

namespace
{
fs::path WriteWav(const std::string& name, const std::vector<float>& samples)
{
  const fs::path folder = fs::temp_directory_path() / "plug-loads";
  fs::create_directories(folder);
  fixtures::WriteBytes(folder / name, fixtures::Wav16(samples, 1, 44100));
  return folder / name;
}

LayerEngine& EngineOf(TessaloomV2& plug) { return const_cast<LayerEngine&>(plug.Engine()); }

bool WaitLoaded(TessaloomV2& plug, int layer)
{
  return WaitUntil([&] { return !TessaloomV2Probe::Samples(plug).AudioMailbox().pending[size_t(layer)].load(); },
                   kWorkerLimit);
}

class PluginLoads : public testing::Test
{
protected:
  PluginLoads() : host(MakeTestPlug), plug(host.PlugAs<TessaloomV2>())
  {
    host.SetChannelConnections(2, 2);
    host.Reset(44100., 512);
  }

  // Idle tick, audio block, idle tick: publish, install, free the old audio.
  void HandOver()
  {
    TessaloomV2Probe::Samples(plug).ApplyFinishedLoads();
    host.Process(64);
    TessaloomV2Probe::Samples(plug).ApplyFinishedLoads();
  }

  TestHost host;
  TessaloomV2& plug;
};
}  // namespace

TEST_F(PluginLoads, LoadIntoLayer1ReachesItsBufferThroughTheAudioBlock)
{
  const auto samples = Sine(440.0f, 22050, 44100.0f);
  const fs::path file = WriteWav("a440.wav", samples);
  plug.GetParam(kV1Loop)->Set(1.);
  plug.GetParam(kGlobalPlay)->Set(1.);
  ASSERT_TRUE(plug.LoadAudioFile(file.string(), true));
  EXPECT_TRUE(TessaloomV2Probe::Samples(plug).LayerLoading(0));
  ASSERT_TRUE(WaitLoaded(plug, 0));
  EXPECT_TRUE(TessaloomV2Probe::Samples(plug).LayerLoading(0)) << "finished, waiting for the tick to hand it over";
  const uint64_t generationBefore = TessaloomV2Probe::Samples(plug).Pitch().Generation(0);

  TessaloomV2Probe::Samples(plug).ApplyFinishedLoads();
  EXPECT_TRUE(TessaloomV2Probe::Samples(plug).LayerLoading(0)) << "published, not yet handed back";
  SampleBuffer& buffer = EngineOf(plug).Layer1Buffer();
  EXPECT_EQ(buffer.length, 0u) << "nothing changes before the audio block";
  host.Process(64);
  EXPECT_EQ(buffer.length, samples.size());
  EXPECT_EQ(buffer.sampleRate, 44100.0f);
  EXPECT_NEAR(buffer.left[1000], samples[1000], 1.0f / 32768.0f);
  EXPECT_EQ(buffer.left, buffer.right);
  EXPECT_EQ(TessaloomV2Probe::Samples(plug).Names().Path(0), file.string());
  EXPECT_EQ(plug.DisplayedFileName(), "a440.wav");
  EXPECT_EQ(TessaloomV2Probe::Samples(plug).Pitch().Generation(0), generationBefore + 1);
  {
    PitchAnalysisReadScope read(buffer.analysis);
    ASSERT_NE(read.Get(), nullptr);
    EXPECT_EQ(read.Get()->key, 9);
  }

  TessaloomV2Probe::Samples(plug).ApplyFinishedLoads();
  EXPECT_FALSE(TessaloomV2Probe::Samples(plug).LayerLoading(0));
  EXPECT_EQ(plug.GetParam(kV1Loop)->Value(), 0.) << "the loop region is reset";
  EXPECT_EQ(plug.GetParam(kV1LoopOut)->Value(), 1.);
  EXPECT_EQ(plug.GetParam(kGlobalPlay)->Value(), 0.) << "an auditioned load stops playback";
}

TEST_F(PluginLoads, LoadIntoLayer2MakesItIndependentAndLeavesLayer1Alone)
{
  EngineOf(plug).SetEditedLayer(1);
  plug.GetParam(kV2Buffer)->Set(0.);
  EngineOf(plug).SetLayer2OwnBuffer(false);
  const auto samples = Sine(330.0f, 5000, 44100.0f);
  ASSERT_TRUE(plug.LoadAudioFile(WriteWav("e330.wav", samples).string(), true));
  ASSERT_TRUE(WaitLoaded(plug, 1));
  HandOver();
  ASSERT_NE(EngineOf(plug).Layer2OwnBuffer(), nullptr);
  EXPECT_EQ(EngineOf(plug).Layer2OwnBuffer()->length, samples.size());
  EXPECT_EQ(plug.GetParam(kV2Buffer)->Value(), 1.);
  EXPECT_TRUE(EngineOf(plug).Layer2Independent());
  EXPECT_EQ(EngineOf(plug).Layer1Buffer().length, 0u);
  EXPECT_EQ(TessaloomV2Probe::Samples(plug).Names().Path(1),
            (fs::temp_directory_path() / "plug-loads" / "e330.wav").string());
}

TEST_F(PluginLoads, TwoLoadsTenMillisecondsApartPublishOnlyTheSecond)
{
  const fs::path first = WriteWav("first.wav", Sine(220.0f, 441000, 44100.0f));
  const fs::path second = WriteWav("second.wav", Sine(880.0f, 4410, 44100.0f, 0.25f));
  ASSERT_TRUE(plug.LoadAudioFile(first.string(), true));
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(plug.LoadAudioFile(second.string(), true));
  ASSERT_TRUE(WaitLoaded(plug, 0));
  EXPECT_EQ(TessaloomV2Probe::Samples(plug).AudioMailbox().slots[0].path, second.string());
  EXPECT_EQ(TessaloomV2Probe::Samples(plug).AudioMailbox().slots[0].ticket, 2u);
  HandOver();
  EXPECT_EQ(EngineOf(plug).Layer1Buffer().length, 4410u);
  EXPECT_EQ(TessaloomV2Probe::Samples(plug).Names().Path(0), second.string());
}

TEST_F(PluginLoads, ARecordOvertakenBeforeTheBlockIsNotInstalled)
{
  const fs::path first = WriteWav("one.wav", Sine(440.0f, 3000, 44100.0f));
  const fs::path second = WriteWav("two.wav", Sine(440.0f, 2000, 44100.0f));
  ASSERT_TRUE(plug.LoadAudioFile(first.string(), true));
  ASSERT_TRUE(WaitLoaded(plug, 0));
  TessaloomV2Probe::Samples(plug).ApplyFinishedLoads();  // published
  ASSERT_TRUE(plug.LoadAudioFile(second.string(), true));
  host.Process(64);  // the first record's ticket is stale now
  EXPECT_EQ(EngineOf(plug).Layer1Buffer().length, 0u);
  ASSERT_TRUE(WaitLoaded(plug, 0));
  TessaloomV2Probe::Samples(plug).ApplyFinishedLoads();  // frees the stale record, publishes the second
  host.Process(64);
  EXPECT_EQ(EngineOf(plug).Layer1Buffer().length, 2000u);
  TessaloomV2Probe::Samples(plug).ApplyFinishedLoads();
  EXPECT_FALSE(TessaloomV2Probe::Samples(plug).LayerLoading(0));
}

TEST_F(PluginLoads, WithoutAudioBlocksOnlyTheNewestWaitingLoadIsInstalled)
{
  const fs::path a = WriteWav("wa.wav", Sine(440.0f, 1000, 44100.0f));
  const fs::path b = WriteWav("wb.wav", Sine(440.0f, 1500, 44100.0f));
  ASSERT_TRUE(plug.LoadAudioFile(a.string(), true));
  ASSERT_TRUE(WaitLoaded(plug, 0));
  TessaloomV2Probe::Samples(plug).ApplyFinishedLoads();
  ASSERT_TRUE(plug.LoadAudioFile(b.string(), true));
  ASSERT_TRUE(WaitLoaded(plug, 0));
  TessaloomV2Probe::Samples(plug).ApplyFinishedLoads();
  EXPECT_TRUE(TessaloomV2Probe::Samples(plug).AudioMailbox().slots[0].ready)
    << "waits in the slot while the first record is in flight";
  host.Process(64);
  TessaloomV2Probe::Samples(plug).ApplyFinishedLoads();
  host.Process(64);
  TessaloomV2Probe::Samples(plug).ApplyFinishedLoads();
  EXPECT_EQ(EngineOf(plug).Layer1Buffer().length, 1500u);
}

TEST_F(PluginLoads, RefusedRequestsAndFailedFiles)
{
  EXPECT_FALSE(plug.LoadAudioFile("", true));
  const fs::path missing = fs::temp_directory_path() / "nowhere" / "missing.wav";
  ASSERT_TRUE(plug.LoadAudioFile(missing.string(), true)) << "a missing file fails in the job";
  ASSERT_TRUE(WaitLoaded(plug, 0));
  EXPECT_TRUE(TessaloomV2Probe::Samples(plug).AudioMailbox().failed[0]);
  EXPECT_EQ(TessaloomV2Probe::Samples(plug).AudioMailbox().error[0], "missing.wav (cannot open)");
  EXPECT_FALSE(TessaloomV2Probe::Samples(plug).AudioMailbox().slots[0].ready);
}

TEST_F(PluginLoads, PitchTrackingOfAnEmptyBufferInstallsAnEmptyAnalysisAtOnce)
{
  SampleBuffer& buffer = EngineOf(plug).Layer1Buffer();
  EXPECT_FALSE(buffer.analysis.updated);
  const uint64_t before = TessaloomV2Probe::Samples(plug).Pitch().Generation(0);
  TessaloomV2Probe::Samples(plug).Pitch().Start(0);
  EXPECT_EQ(TessaloomV2Probe::Samples(plug).Pitch().Generation(0), before + 1);
  PitchAnalysisReadScope read(buffer.analysis);
  ASSERT_NE(read.Get(), nullptr);
  EXPECT_EQ(read.Get()->FrameCount(), 0u);
  TessaloomV2Probe::Samples(plug).Pitch().Start(2);  // no such layer: nothing happens
}

TEST_F(PluginLoads, ConcurrentPitchTrackingInstallsTheAnalysisOfTheRecordedAudio)
{
  SampleBuffer& buffer = EngineOf(plug).Layer1Buffer();
  const auto samples = Sine(440.0f, 9600, 48000.0f);
  std::copy(samples.begin(), samples.end(), buffer.left.begin());
  std::copy(samples.begin(), samples.end(), buffer.right.begin());
  buffer.length = samples.size();
  buffer.sampleRate = 48000.0f;
  std::atomic<bool> stop{false};
  std::thread audio(
    [&]
    {
      while (!stop.load())
      {
        PitchAnalysisReadScope read(buffer.analysis);
        std::this_thread::yield();
      }
    });
  TessaloomV2Probe::Samples(plug).Pitch().Start(0);
  const bool installed = WaitUntil(
    [&]
    {
      PitchAnalysisReadScope read(buffer.analysis);
      return read.Get() != nullptr && read.Get()->FrameCount() == 19;
    },
    kWorkerLimit);
  stop = true;
  audio.join();
  ASSERT_TRUE(installed);
  PitchAnalysisReadScope read(buffer.analysis);
  EXPECT_EQ(read.Get()->key, 9);
}

TEST_F(PluginLoads, ConcurrentLoadsWhileAudioBlocksRun)
{
  std::vector<fs::path> files;
  for (int i = 0; i < 4; ++i)
    files.push_back(
      WriteWav("c" + std::to_string(i) + ".wav", Sine(200.0f + 100.0f * float(i), 2000 + 100 * size_t(i), 44100.0f)));
  std::atomic<bool> stop{false};
  std::vector<double> outL(64), outR(64), inL(64), inR(64);
  std::thread audio(
    [&]
    {
      double* ins[2] = {inL.data(), inR.data()};
      double* outputs[2] = {outL.data(), outR.data()};
      while (!stop.load())
      {
        plug.ProcessBlock(ins, outputs, 64);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
  std::thread dialog([&] { plug.LoadAudioFile(files[0].string(), true); });
  for (size_t i = 1; i < files.size(); ++i)
  {
    ASSERT_TRUE(plug.LoadAudioFile(files[i].string(), true));
    TessaloomV2Probe::Samples(plug).ApplyFinishedLoads();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  dialog.join();
  const bool settled = WaitUntil(
    [&]
    {
      TessaloomV2Probe::Samples(plug).ApplyFinishedLoads();
      return !TessaloomV2Probe::Samples(plug).LayerLoading(0);
    },
    kWorkerLimit);
  stop = true;
  audio.join();
  ASSERT_TRUE(settled);
  // Whichever request came last owns the layer; the buffer holds exactly that file.
  const uint64_t length = EngineOf(plug).Layer1Buffer().length;
  const std::string& path = TessaloomV2Probe::Samples(plug).Names().Path(0);
  bool matches = false;
  for (size_t i = 0; i < files.size(); ++i)
    matches = matches || (path == files[i].string() && length == 2000 + 100 * i);
  EXPECT_TRUE(matches) << path << " " << length;
}

// A file loaded while processing is not active keeps the file's rate and saves so; it is converted once, when
// processing starts, to the rate it starts at: before the first start, and after the host stopped running at
// 44.1 kHz.
TEST(PluginLoadsWhileNotProcessing, KeepTheFilesRateAndAreConvertedOnceWhenProcessingStarts)
{
  constexpr size_t kFrames = 48000;
  const auto samples = Sine(440.0f, kFrames, 48000.0f, 0.5f);
  const fs::path folder = fs::temp_directory_path() / "plug-loads";
  fs::create_directories(folder);
  const fs::path file = folder / "a440-48k.wav";
  fixtures::WriteBytes(file, fixtures::Wav16(samples, 1, 48000));
  struct Case
  {
    const char* what;
    bool ranBefore;
    double startRate;
  };
  for (const Case& c : {Case{"never started, started at 96 kHz", false, 96000.},
                        Case{"never started, started at 48 kHz", false, 48000.},
                        Case{"stopped after 44.1 kHz, started at 96 kHz", true, 96000.}})
  {
    TestHost host(MakeTestPlug);
    auto& plug = host.PlugAs<TessaloomV2>();
    host.SetChannelConnections(2, 2);
    if (c.ranBefore)
    {
      host.Reset(44100., 512);
      host.Process(64);
      host.Deactivate();
    }
    else
      plug.SetSampleRate(44100.);
    ASSERT_TRUE(plug.LoadAudioFile(file.string(), true)) << c.what;
    ASSERT_TRUE(WaitUntil(
      [&]
      {
        host.Idle();
        return !TessaloomV2Probe::Samples(plug).LayerLoading(0);
      },
      kHangLimit))
      << c.what;
    const SampleBuffer& buffer = EngineOf(plug).Layer1Buffer();
    ASSERT_EQ(buffer.length, kFrames) << c.what;
    EXPECT_EQ(buffer.sampleRate, 48000.f) << c.what;
    const std::vector<float> loaded(buffer.left.begin(), buffer.left.begin() + kFrames);
    iplug::IByteChunk early;
    ASSERT_TRUE(plug.SerializeState(early)) << c.what;
    const auto stored = vst3test::StoredLayers({early.GetData(), early.GetData() + early.Size()});
    ASSERT_EQ(stored.size(), 1u) << c.what;
    EXPECT_EQ(stored[0].rate, 48000.f) << c.what << ": saved at the file's rate";
    EXPECT_EQ(stored[0].frames, kFrames) << c.what;

    // Converted at the first start only: a later start at another rate leaves the audio alone.
    for (const double rate : {c.startRate, 44100.})
    {
      host.Reset(rate, 512);
      host.Process(64);
      EXPECT_EQ(double(buffer.sampleRate), c.startRate) << c.what << ", started at " << rate;
      EXPECT_NEAR(double(buffer.length), kFrames * c.startRate / 48000., 1.) << c.what << ", started at " << rate;
    }
    if (c.startRate == 48000.)
    {
      EXPECT_TRUE(std::equal(loaded.begin(), loaded.end(), buffer.left.begin())) << c.what << ": bit for bit";
    }
  }
}

// Idle ticks and blocks until the layer's load is in place.
bool WaitUntilLoaded(TestHost& host, TessaloomV2& plug)
{
  return WaitUntil(
    [&]
    {
      host.Idle();
      host.Process(64);
      return !TessaloomV2Probe::Samples(plug).LayerLoading(0);
    },
    kHangLimit);
}

// A file longer than the buffer holds at the file's rate, loaded while processing is not active, loses nothing that
// a load while running at 44.1 kHz or above keeps: saved until processing starts as far as such a conversion reads
// (whole, where that is all of it), then converted to the same samples, and saved as converted. Cleared while it
// waits, the layer saves none of it.
TEST(PluginLoadsWhileNotProcessing, LongFilesKeepWhatALoadWhileRunningKeeps)
{
  struct Case
  {
    const char* name;
    uint32_t rate;
    size_t seconds;
    double startRate;
  };
  for (const Case& c : {Case{"100s-96k.wav", 96000, 100, 48000.}, Case{"50s-192k.wav", 192000, 50, 48000.},
                        Case{"170s-48k.wav", 48000, 170, 44100.}, Case{"170s-48k.wav", 48000, 170, 48000.}})
  {
    const std::string what = std::string(c.name) + " started at " + std::to_string(int(c.startRate)) + " Hz";
    const size_t frames = c.seconds * c.rate;
    const fs::path folder = fs::temp_directory_path() / "plug-loads";
    fs::create_directories(folder);
    const fs::path file = folder / c.name;
    fixtures::WriteBytes(file, fixtures::Wav16(Sine(440.0f, frames, float(c.rate), 0.5f), 1, c.rate));

    std::vector<float> whileRunning;
    {
      TestHost host(MakeTestPlug);
      auto& plug = host.PlugAs<TessaloomV2>();
      host.SetChannelConnections(2, 2);
      host.Reset(c.startRate, 512);
      ASSERT_TRUE(plug.LoadAudioFile(file.string(), true)) << what;
      ASSERT_TRUE(WaitUntilLoaded(host, plug)) << what;
      const SampleBuffer& buffer = EngineOf(plug).Layer1Buffer();
      EXPECT_EQ(buffer.length, std::min<uint64_t>(buffer.capacity, uint64_t(double(c.seconds) * c.startRate))) << what;
      whileRunning.assign(buffer.left.begin(), buffer.left.begin() + long(buffer.length));
    }

    TestHost host(MakeTestPlug);
    auto& plug = host.PlugAs<TessaloomV2>();
    host.SetChannelConnections(2, 2);
    plug.SetSampleRate(44100.);
    ASSERT_TRUE(plug.LoadAudioFile(file.string(), true)) << what;
    ASSERT_TRUE(WaitUntil(
      [&]
      {
        host.Idle();
        return !TessaloomV2Probe::Samples(plug).LayerLoading(0);
      },
      kHangLimit))
      << what;
    const SampleBuffer& buffer = EngineOf(plug).Layer1Buffer();
    EXPECT_EQ(buffer.sampleRate, float(c.rate)) << what << ": plays at the file's rate until processing starts";
    EXPECT_EQ(buffer.length, buffer.capacity) << what;
    iplug::IByteChunk early;
    ASSERT_TRUE(plug.SerializeState(early)) << what;
    const auto stored = vst3test::StoredLayers({early.GetData(), early.GetData() + early.Size()});
    ASSERT_EQ(stored.size(), 1u) << what;
    EXPECT_EQ(stored[0].rate, float(c.rate)) << what;
    EXPECT_EQ(stored[0].frames, std::min<uint64_t>(frames, FramesWorthConverting(buffer.capacity, c.rate, 44100.)))
      << what << ": saved as far as a conversion to 44.1 kHz reads";
    if (c.rate == 96000)
    {
      TestHost other(MakeTestPlug);
      auto& restored = other.PlugAs<TessaloomV2>();
      restored.SetSampleRate(44100.);
      ASSERT_EQ(restored.UnserializeState(early, 0), early.Size()) << what;
      TessaloomV2Probe::Samples(restored).ClearLayerSample(0);
      iplug::IByteChunk cleared;
      ASSERT_TRUE(restored.SerializeState(cleared)) << what;
      EXPECT_TRUE(vst3test::StoredLayers({cleared.GetData(), cleared.GetData() + cleared.Size()}).empty())
        << what << ": cleared while it waits, nothing of the layer is saved";
    }

    host.Reset(c.startRate, 512);
    host.Process(64);
    EXPECT_EQ(double(buffer.sampleRate), c.startRate) << what;
    EXPECT_TRUE(buffer.length == whileRunning.size() &&
                std::equal(whileRunning.begin(), whileRunning.end(), buffer.left.begin()))
      << what << ": the samples of a load while running";
    iplug::IByteChunk started;
    ASSERT_TRUE(plug.SerializeState(started)) << what;
    const auto converted = vst3test::StoredLayers({started.GetData(), started.GetData() + started.Size()});
    ASSERT_EQ(converted.size(), 1u) << what;
    EXPECT_EQ(converted[0].rate, float(c.startRate)) << what;
    EXPECT_EQ(converted[0].frames, buffer.length) << what << ": saved as the buffer holds it once processing started";
    fs::remove(file);
  }
}

// A load started while processing is not active and landing after processing started is converted to the session's
// rate once it lands, as restored audio is when processing starts.
TEST(PluginLoadsWhileNotProcessingConcurrent, ALoadLandingAfterTheStartIsConvertedOnceItLands)
{
  constexpr size_t kFrames = 480000;
  const fs::path folder = fs::temp_directory_path() / "plug-loads";
  fs::create_directories(folder);
  const fs::path file = folder / "late-48k.wav";
  fixtures::WriteBytes(file, fixtures::Wav16(Sine(440.0f, kFrames, 48000.0f, 0.5f), 1, 48000));

  TestHost host(MakeTestPlug);
  auto& plug = host.PlugAs<TessaloomV2>();
  host.SetChannelConnections(2, 2);
  plug.SetSampleRate(44100.);
  Tessaloom::AudioMailbox& mailbox = TessaloomV2Probe::Samples(plug).AudioMailbox();
  ASSERT_TRUE(plug.LoadAudioFile(file.string(), true));
  {
    // The loader cannot publish while the mailbox is held: it lands after the start.
    const std::lock_guard<std::mutex> holding(mailbox.mutex);
    ASSERT_FALSE(mailbox.slots[0].ready) << "the load landed before it could be held back";
    host.Reset(96000., 512);
    host.Process(64);
  }
  const SampleBuffer& buffer = EngineOf(plug).Layer1Buffer();
  const bool converted = WaitUntil(
    [&]
    {
      host.Idle();
      host.Process(64);
      return buffer.sampleRate == 96000.f && buffer.length > 0;
    },
    kHangLimit);
  EXPECT_TRUE(converted) << "still at " << buffer.sampleRate << " Hz";
  EXPECT_NEAR(double(buffer.length), 2. * kFrames, 1.);
  iplug::IByteChunk saved;
  ASSERT_TRUE(plug.SerializeState(saved));
  const auto stored = vst3test::StoredLayers({saved.GetData(), saved.GetData() + saved.Size()});
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].rate, 96000.f);
  fs::remove(file);
}

namespace
{
constexpr int kBlock = 480;  // a hundredth of a second at 48 kHz

// A mono 16-bit file of a tone, in the tests' folder.
fs::path WriteToneFile(const std::string& name, uint32_t rate, size_t frames, float hz = 440.0f)
{
  const fs::path folder = fs::temp_directory_path() / "plug-loads";
  fs::create_directories(folder);
  fixtures::WriteBytes(folder / name, fixtures::Wav16(Sine(hz, frames, float(rate), 0.5f), 1, rate));
  return folder / name;
}

// An instance that was asked for a file while the host was not processing and started at 48 kHz before the load
// landed: Land() installs it at the file's rate, and the next idle tick starts its conversion on a loader thread.
class LateLanding
{
public:
  LateLanding()
  {
    host.SetChannelConnections(2, 2);
    plug.SetSampleRate(44100.);
  }

  bool Land(const fs::path& file, bool audition = true)
  {
    Tessaloom::AudioMailbox& mailbox = Samples().AudioMailbox();
    if (!plug.LoadAudioFile(file.string(), audition))
      return false;
    {
      // The loader cannot publish while the mailbox is held: it lands after the start.
      const std::lock_guard<std::mutex> holding(mailbox.mutex);
      if (mailbox.slots[0].ready)
        return false;
      host.Reset(48000., kBlock);
      host.Process(kBlock);
    }
    if (!WaitUntil([&] { return !mailbox.pending[0].load(); }, kHangLimit))
      return false;
    Samples().ApplyFinishedLoads();
    host.Process(kBlock);
    return Buffer().sampleRate != 48000.f && Buffer().length > 0;
  }

  SampleSlots& Samples() { return TessaloomV2Probe::Samples(plug); }
  const SampleBuffer& Buffer() { return EngineOf(plug).Layer1Buffer(); }
  void Blocks(int count)
  {
    for (int i = 0; i < count; ++i)
      host.Process(kBlock);
  }
  // Blocks go on, as from a host that plays, until the condition holds.
  template <class Condition> bool BlocksUntil(Condition condition)
  {
    return WaitUntil(
      [&]
      {
        host.Process(kBlock);
        return condition();
      },
      kHangLimit);
  }
  bool ConversionDone() { return TessaloomV2Probe::RunningLoaders(plug) == 0; }
  // The toggle, as the editor's record button works it: a take starts or ends at the next block.
  void ToggleTake()
  {
    TessaloomV2Probe::ToggleLiveRecording(plug, 0);
    host.Process(kBlock);
  }
  std::vector<vst3test::StoredLayer> Saved()
  {
    iplug::IByteChunk saved;
    if (!plug.SerializeState(saved))
      return {};
    return vst3test::StoredLayers({saved.GetData(), saved.GetData() + saved.Size()});
  }

  TestHost host{MakeTestPlug};
  TessaloomV2& plug{host.PlugAs<TessaloomV2>()};
};
}  // namespace

// A late load's conversion runs on a loader thread and installs at a later block; here the test holds installs back
// until the conversion is made. A take started a second after that is kept and saved; with nothing started the
// conversion lands.
TEST(PluginLoadsWhileNotProcessingConcurrent, ALateLoadsConversionLandsUnlessATakeStartedMeanwhile)
{
  const fs::path file = WriteToneFile("late-1.5s-96k.wav", 96000, 144000);
  for (const bool take : {false, true})
  {
    const char* what = take ? "a take a second after the conversion" : "no take";
    LateLanding late;
    ASSERT_TRUE(late.Land(file)) << what;
    uint64_t takeFrames = 0;
    {
      const SampleSwapLock::SharedHold installsHeldBack(late.Samples().Lock());
      late.host.Idle();  // starts the conversion
      ASSERT_TRUE(late.BlocksUntil([&] { return late.ConversionDone(); })) << what;
      ASSERT_TRUE(late.Samples().Replacements().Pending(0)) << what << ": the conversion waits for a block";
      if (take)
      {
        late.Blocks(100);
        late.ToggleTake();
        late.Blocks(200);
        late.ToggleTake();
        takeFrames = late.Buffer().length;
        ASSERT_GE(takeFrames, 200u * kBlock) << what;
      }
    }
    late.Blocks(1);
    late.host.Idle();
    const auto saved = late.Saved();
    ASSERT_EQ(saved.size(), 1u) << what;
    EXPECT_EQ(saved[0].rate, 48000.f) << what;
    EXPECT_EQ(late.Buffer().sampleRate, 48000.f) << what;
    const double frames = take ? double(takeFrames) : 72000.;
    EXPECT_NEAR(double(saved[0].frames), frames, 1.) << what;
    EXPECT_NEAR(double(late.Buffer().length), frames, 1.) << what;
  }
  fs::remove(file);
}

// What takes the layer's place while a late load's audio is converted stays: a take started at once (the load was
// not auditioned, so Input stays), a clear or a restore. The conversion of the audio they replaced does not land:
// neither through the hand-over to the next block, nor in place where the host has paused and the conversion stands
// in for the blocks (the restore then waits for the next block).
TEST(PluginLoadsWhileNotProcessingConcurrent, ATakeClearOrRestoreWhileALateLoadIsConvertedStays)
{
  // Longer than the buffer holds at its own rate, and above 44.1 kHz, so it waits whole: the conversion takes the
  // whole audio out as it starts, which shows when it has begun, and then runs for a while. A low note spares the
  // load half its pitch analysis.
  const fs::path file = WriteToneFile("late-80s-96k.wav", 96000, 80 * 96000, 110.0f);
  std::vector<uint8_t> restored;
  {
    PlugUnderTest blank;
    iplug::IByteChunk state;
    ASSERT_TRUE(blank.plug.SerializeState(state));
    restored = vst3test::StateWithAudio({state.GetData(), state.GetData() + state.Size()}, 48000.f, 24000,
                                        [](int, int, uint32_t frame) { return float(frame % 100) / 200.f; });
    ASSERT_FALSE(restored.empty());
  }
  enum class Meanwhile
  {
    Take,
    Clear,
    Restore
  };
  struct Row
  {
    const char* what;
    Meanwhile meanwhile;
    bool paused;
  };
  for (const auto& [what, meanwhile, paused] :
       {Row{"a take at once", Meanwhile::Take, false}, Row{"a clear", Meanwhile::Clear, false},
        Row{"a restore", Meanwhile::Restore, false}, Row{"a restore while the host pauses", Meanwhile::Restore, true}})
  {
    LateLanding late;
    ASSERT_TRUE(late.Land(file, false)) << what;
    if (meanwhile == Meanwhile::Take)
      late.ToggleTake();
    AudioSide& side = TessaloomV2Probe::Side(late.plug);
    // Once the pause is long enough for another thread to stand in for the blocks.
    if (paused)
    {
      ASSERT_TRUE(WaitUntil([&] { return AudioSide::Hold(side, AudioSide::Hold::Kind::StandIn).Held(); }, kHangLimit))
        << what;
    }
    const auto until = [&](const std::function<bool()>& condition)
    { return paused ? WaitUntil(condition, kHangLimit) : late.BlocksUntil(condition); };
    // Starts the conversion; where the host pauses, with nothing else of the idle tick standing in meanwhile.
    if (paused)
      late.Samples().ApplyFinishedLoads();
    else
      late.host.Idle();
    // Begun: the whole audio is taken out, or the conversion stands in for the blocks.
    ASSERT_TRUE(
      until([&] { return late.Samples().WholeAudioOf(0) == nullptr && side.Gate().OffBlockHeld() == paused; }))
      << what;
    uint64_t expected = 0;
    if (meanwhile == Meanwhile::Take)
    {
      late.Blocks(100);
      late.ToggleTake();
      expected = late.Buffer().length;
      ASSERT_GE(expected, 100u * kBlock) << what;
    }
    else
    {
      if (meanwhile == Meanwhile::Clear)
        late.Samples().ClearLayerSample(0);
      else
      {
        iplug::IByteChunk chunk;
        chunk.PutBytes(restored.data(), int(restored.size()));
        ASSERT_GT(late.plug.UnserializeState(chunk, 0), 0) << what;
        expected = 24000;
      }
      ASSERT_FALSE(late.ConversionDone()) << what << " came after the conversion";
    }
    ASSERT_TRUE(until([&] { return late.ConversionDone(); })) << what;
    late.Blocks(1);
    late.host.Idle();
    const auto saved = late.Saved();
    EXPECT_EQ(late.Buffer().length, expected) << what;
    if (meanwhile == Meanwhile::Clear)
      EXPECT_TRUE(saved.empty()) << what;
    else
    {
      ASSERT_FALSE(saved.empty()) << what;
      EXPECT_EQ(saved[0].rate, 48000.f) << what;
      EXPECT_EQ(saved[0].frames, expected) << what;
    }
  }
  fs::remove(file);
}

// Save Audio and Copy Audio of a layer whose audio waits for the session's rate, longer than the buffer holds at its
// own rate, write what the layer's save holds: all of it, at its own rate.
TEST(PluginLoadsWhileNotProcessing, SaveAudioAndCopyAudioOfAWaitingLongLayerWriteItWhole)
{
  constexpr size_t kFrames = 80 * 96000;
  const fs::path file = WriteToneFile("waiting-80s-96k.wav", 96000, kFrames);
  TestHost host(MakeTestPlug);
  auto& plug = host.PlugAs<TessaloomV2>();
  host.SetChannelConnections(2, 2);
  plug.SetSampleRate(44100.);
  ASSERT_TRUE(plug.LoadAudioFile(file.string(), true));
  ASSERT_TRUE(WaitUntil(
    [&]
    {
      host.Idle();
      return !TessaloomV2Probe::Samples(plug).LayerLoading(0);
    },
    kHangLimit));
  ASSERT_EQ(EngineOf(plug).Layer1Buffer().length, EngineOf(plug).Layer1Buffer().capacity);
  // Frames and rate of a written WAV, from its size and header.
  const auto written = [](const fs::path& wav)
  {
    std::ifstream in(wav, std::ios::binary);
    uint32_t rate = 0;
    in.seekg(24);
    in.read(reinterpret_cast<char*>(&rate), 4);
    return std::pair{(fs::file_size(wav) - 44) / 4, rate};
  };
  const fs::path whole = fs::temp_directory_path() / "plug-loads" / "whole.wav";
  const fs::path half = fs::temp_directory_path() / "plug-loads" / "half.wav";
  std::string error;
  ASSERT_TRUE(TessaloomV2Probe::Samples(plug).WriteLayerWav(whole.string(), 0, 0.f, 1.f, &error)) << error;
  EXPECT_EQ(written(whole), std::pair(uint64_t(kFrames), 96000u));
  ASSERT_TRUE(TessaloomV2Probe::Samples(plug).WriteLayerWav(half.string(), 0, 0.5f, 1.f, &error)) << error;
  EXPECT_EQ(written(half), std::pair(uint64_t(kFrames / 2), 96000u));
  fs::remove(whole);
  fs::remove(half);

  PrivateXServer server;
  server.start();
  REQUIRE_PRIVATE_X_SERVER(server);
  ASSERT_TRUE(TessaloomV2Probe::Samples(plug).CopyLayerAudioToClipboard(0, 0.f, 1.f, &error)) << error;
  const auto offered = os::FileClipboard::Shared().OfferedFile();
  ASSERT_TRUE(offered);
  EXPECT_EQ(written(*offered), std::pair(uint64_t(kFrames), 96000u));
  os::FileClipboard::Shared().Stop();
  fs::remove(file);
}
