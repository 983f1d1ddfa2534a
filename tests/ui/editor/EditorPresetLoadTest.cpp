// Preset loads while the editor is open: the file is read on a loader thread and applied by a later idle tick,
// the newest request wins, a load that fails keeps the patch and says so on the banner, and the audio's pitch
// arrives after the audio, only while that audio stays.
#include "storage/pitch/PitchDetector.h"
#include "storage/presets/PresetFile.h"
#include "tests/WaitUntil.h"
#include "tests/core/TessaloomV2Probe.h"
#include "tests/platform/os/FakeZenity.h"
#include "tests/storage/AudioFixtures.h"
#include "tests/ui/editor/PlugEditorFixture.h"
#include "tests/ui/editor/PopupOpeners.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace
{
class ConcurrentPresetLoad : public TessaloomTest::PlugEditorFixture
{
protected:
  ConcurrentPresetLoad()
  {
    plug.PresetFiles().Library().EnsureFolders();
    folder = plug.PresetFiles().Library().UserBankFolder();
  }
  // The user folder is shared by every test of this program.
  ~ConcurrentPresetLoad() override
  {
    for (const fs::path& file : written)
      fs::remove(file);
    plug.PresetFiles().Library().Rescan();
  }

  double dryWet() { return plug.GetParam(kDryWet)->Value(); }

  // Writes the current state with Dry/Wet at value as name.tv2p, layer 1 holding that many seconds of audio at
  // 48 kHz (a minute is about 23 MB). The patch is left as it was.
  std::string writePreset(const std::string& name, double value, int seconds = 0)
  {
    const double before = dryWet();
    plug.GetParam(kDryWet)->Set(value);
    SampleBuffer& buffer = plug.Engine().Layer1Buffer();
    const uint64_t length = buffer.length;
    if (seconds > 0)
    {
      buffer.length = std::min<uint64_t>(buffer.capacity, 48000u * uint64_t(seconds));
      for (size_t i = 0; i < buffer.length; ++i)
        buffer.left[i] = buffer.right[i] = float(i % 613) / 613.f - 0.5f;
    }
    iplug::IByteChunk chunk;
    EXPECT_TRUE(plug.SerializeState(chunk));
    buffer.length = length;
    plug.GetParam(kDryWet)->Set(before);
    const std::string path = (folder / (name + ".tv2p")).string();
    EXPECT_TRUE(Tessaloom::Persistence::WritePresetFileAtomic(path, chunk.GetData(), chunk.Size()));
    written.push_back(path);
    plug.PresetFiles().Library().Rescan();
    return path;
  }

  // Ticks the host with `tick` until no loader thread runs, then once more, so whatever the last load left for the
  // idle tick or the audio block has been taken before the test looks.
  bool tickUntilLoadsEnd(const std::function<void()>& tick)
  {
    const bool ended = WaitUntil(
      [&]
      {
        tick();
        return TessaloomV2Probe::RunningLoaders(plug) == 0;
      },
      kWorkerLimit);
    tick();
    return ended;
  }

  bool bannerShown()
  {
    const auto* editor = shownEditor();
    return editor != nullptr && TessaloomTest::statusBanner(*editor, 0) != nullptr &&
           TessaloomTest::statusBanner(*editor, 0)->isVisible();
  }
  // The load-status banner's line, which it keeps once hidden; empty while no failure was ever shown.
  std::string bannerText() const { return TessaloomTest::statusBanner(*shownEditor(), 0)->text(); }
  // The user closes the banner, so that the next failure shows it again.
  void dismissBanner() { TessaloomTest::pressAt(*TessaloomTest::statusBanner(*shownEditor(), 0), 1.0f, 1.0f); }

  fs::path folder;
  std::vector<fs::path> written;
};

TEST_F(ConcurrentPresetLoad, TheCallerReturnsAtOnceAndALaterTickAppliesTheLoad)
{
  ASSERT_FALSE(folder.empty());
  const std::string big = writePreset("Big", 0.25, 60);
  ASSERT_GT(fs::file_size(big), 20'000'000u);
  openEditor();
  plug.GetParam(kDryWet)->Set(0.75);

  ASSERT_TRUE(plug.PresetFiles().LoadPresetFile(big));
  // Nothing is read or applied on the caller's thread: only an idle tick applies a finished load.
  EXPECT_EQ(dryWet(), 0.75);
  EXPECT_EQ(plug.Engine().Layer1Buffer().length, 0u);
  ASSERT_TRUE(idleUntil([&] { return dryWet() == 0.25; }));
  EXPECT_TRUE(idleUntil([&] { return plug.Engine().Layer1Buffer().length == 48000u * 60u; }));
  EXPECT_EQ(plug.PresetFiles().Library().CurrentPresetName(), "Big");
  EXPECT_FALSE(plug.PresetFiles().Library().IsModified());
  EXPECT_EQ(bannerText(), "") << "no failure was ever shown";
}

TEST_F(ConcurrentPresetLoad, TheNewestRequestWinsWhicheverFileIsReadFirst)
{
  ASSERT_FALSE(folder.empty());
  // The older request reads the larger file, so its result usually arrives last and must be dropped.
  const std::string older = writePreset("Older", 0.2, 60);
  const std::string newer = writePreset("Newer", 0.6);
  openEditor();
  ASSERT_TRUE(plug.PresetFiles().LoadPresetFile(older));
  ASSERT_TRUE(plug.PresetFiles().LoadPresetFile(newer));
  ASSERT_TRUE(idleUntil([&] { return dryWet() == 0.6; }));
  ASSERT_TRUE(tickUntilLoadsEnd([&] { host.Idle(); }));
  EXPECT_EQ(dryWet(), 0.6);
  EXPECT_EQ(plug.Engine().Layer1Buffer().length, 0u);
  EXPECT_EQ(plug.PresetFiles().Library().CurrentPresetName(), "Newer");

  // A load in flight is dropped as well by a later load with the editor closed, which is applied at once.
  const std::string last = writePreset("Last", 0.9);
  ASSERT_TRUE(plug.PresetFiles().LoadPresetFile(older));
  plug.OnUIClose();
  ASSERT_TRUE(plug.PresetFiles().LoadPresetFile(last));
  EXPECT_EQ(dryWet(), 0.9);
  ASSERT_TRUE(tickUntilLoadsEnd([&] { host.Idle(); }));
  EXPECT_EQ(dryWet(), 0.9);
}

TEST_F(ConcurrentPresetLoad, AFailedLoadKeepsThePatchAndShowsItsFileAndWhy)
{
  ASSERT_FALSE(folder.empty());
  written = {folder / "Garbage.tv2p", folder / "Foreign.tv2p", folder / "Newer.tv2p",  folder / "Short.tv2p",
             folder / "Older.tv2p",   folder / "Garbled.tv2p", folder / "Current.tv2p"};
  std::ofstream(written[0]) << "not a preset";
  // A readable container whose chunk the state rejects.
  std::ofstream(written[1], std::ios::binary).write("TV2P\x03\x00\x00\x00xyz", 11);
  // A chunk whose first word, the state's version, is version and which ends after four more bytes.
  const auto writeVersion = [](const fs::path& path, int32_t version)
  {
    std::ofstream(path, std::ios::binary)
      .write("TV2P\x08\x00\x00\x00", 8)
      .write(
        std::string{char(version), char(version >> 8), char(version >> 16), char(version >> 24), 1, 2, 3, 4}.data(), 8);
  };
  // A version after this one's; one before the first this one reads; a first word no version has (damaged), and
  // the current version cut short (damaged too).
  writeVersion(written[2], TessaloomV2::kStateVersion + 1);
  writeVersion(written[4], TessaloomV2::kOldestStateVersion - 1);
  writeVersion(written[5], 0x7A7A7A7A);
  writeVersion(written[6], TessaloomV2::kStateVersion);
  // A header that promises more than the file holds.
  std::ofstream(written[3], std::ios::binary).write("TV2P\x40\x00\x00\x00xyz", 11);
  const std::string good = writePreset("Good", 0.3);
  openEditor();
  ASSERT_TRUE(plug.PresetFiles().LoadPresetFile(good));
  ASSERT_TRUE(idleUntil([&] { return dryWet() == 0.3; }));
  plug.GetParam(kDryWet)->Set(0.45);

  const std::pair<std::string, std::string> cases[] = {
    {"Garbage", "not a preset file"},      {"Foreign", "the preset is damaged"}, {"Newer", "made by a newer version"},
    {"Older", "made by an older version"}, {"Garbled", "the preset is damaged"}, {"Current", "the preset is damaged"},
    {"Short", "the file is cut short"},    {"Missing", "no such file"},
  };
  for (const auto& [name, why] : cases)
  {
    SCOPED_TRACE(name);
    dismissBanner();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(plug.PresetFiles().LoadPresetFile((folder / (name + ".tv2p")).string()));
    EXPECT_TRUE(idleUntil([&] { return bannerShown(); }));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[Preset] "), std::string::npos);
    EXPECT_EQ(bannerText(), "Couldn't load: " + name + " (" + why + ")");
    EXPECT_EQ(dryWet(), 0.45);
    EXPECT_EQ(plug.PresetFiles().Library().CurrentPresetName(), "Good");
  }
}

// A save that cannot be written says which file and why: a folder that is missing, a folder where the file belongs.
TEST_F(ConcurrentPresetLoad, AFailedSaveShowsItsFileAndWhy)
{
  ASSERT_FALSE(folder.empty());
  fs::create_directories(folder / "Taken.tessapreset");
  written = {folder / "Taken.tessapreset"};
  openEditor();
  const std::pair<fs::path, std::string> cases[] = {
    {folder / "no" / "such" / "Mine.tessapreset", "Couldn't save: Mine.tessapreset (the folder is missing)"},
    {folder / "Taken.tessapreset", "Couldn't save: Taken.tessapreset (a folder has that name)"},
  };
  for (const auto& [path, shown] : cases)
  {
    SCOPED_TRACE(path.string());
    dismissBanner();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(plug.PresetFiles().SavePresetFile(path.string()));
    EXPECT_TRUE(idleUntil([&] { return bannerShown(); }));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(bannerText(), shown);
  }
}

// A save or a load that succeeds after one of its kind failed takes the failure's banner down at once, before its
// four seconds end: a failed save, then the same save into the folder made meanwhile; a failed load, then a good one;
// a failed Save Audio of the layer, then one into the folder made meanwhile.
TEST_F(ConcurrentPresetLoad, ASuccessTakesDownTheBannerOfTheFailureBeforeIt)
{
  ASSERT_FALSE(folder.empty());
  const fs::path later = folder / "Later";
  const std::string mine = (later / "Mine.tessapreset").string();
  const fs::path audioFolder = folder / "Audio";
  const std::string wav = (audioFolder / "Layer.wav").string();
  written = {mine, wav, later, audioFolder, folder / "Garbage.tv2p"};
  std::ofstream(written[4]) << "not a preset";
  // With a second of audio in layer 1, which Save Audio writes once the load row has loaded it.
  const std::string good = writePreset("Good", 0.3, 1);
  FakeZenity dialog;
  const auto saveAudio = [&]
  {
    dialog.setReply(wav + "\n", 0);
    ASSERT_TRUE(plug.SendArbitraryMsgFromUI(kMsgExportWavDialog, -1, 0, nullptr));
  };
  openEditor();
  struct Row
  {
    const char* name;
    std::function<void()> fail;
    const char* shown;
    std::function<void()> succeed;
  };
  const Row rows[] = {
    {"save", [&] { ASSERT_TRUE(plug.PresetFiles().SavePresetFile(mine)); },
     "Couldn't save: Mine.tessapreset (the folder is missing)",
     [&]
     {
       fs::create_directories(later);
       ASSERT_TRUE(plug.PresetFiles().SavePresetFile(mine));
     }},
    {"load", [&] { ASSERT_TRUE(plug.PresetFiles().LoadPresetFile(written[4].string())); },
     "Couldn't load: Garbage (not a preset file)", [&] { ASSERT_TRUE(plug.PresetFiles().LoadPresetFile(good)); }},
    {"Save Audio", saveAudio, "Couldn't save: No such file or directory",
     [&]
     {
       fs::create_directories(audioFolder);
       saveAudio();
     }},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.name);
    testing::internal::CaptureStderr();
    row.fail();
    ASSERT_TRUE(idleUntil([&] { return bannerShown(); }));
    const auto shownAt = std::chrono::steady_clock::now();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(bannerText(), row.shown);
    row.succeed();
    EXPECT_TRUE(idleUntil([&] { return !bannerShown(); }));
    EXPECT_LT(std::chrono::steady_clock::now() - shownAt, std::chrono::milliseconds(3000))
      << "the banner stayed until its time was up";
  }
  EXPECT_TRUE(fs::exists(mine));
  EXPECT_TRUE(fs::exists(wav));
  EXPECT_EQ(dryWet(), 0.3);
}

// Saves whose results the idle tick takes together: the last one tells. A failed save followed by two good ones
// leaves no banner once that tick is done (the second good file shows that the first's result came before it).
TEST_F(ConcurrentPresetLoad, TheLastOfTheSavesATickTakesSettlesTheBanner)
{
  ASSERT_FALSE(folder.empty());
  const std::string failing = (folder / "no" / "such" / "Mine.tessapreset").string();
  const fs::path first = folder / "First.tessapreset";
  const fs::path second = folder / "Second.tessapreset";
  written = {first, second};
  openEditor();
  ASSERT_TRUE(plug.PresetFiles().SavePresetFile(failing));
  ASSERT_TRUE(plug.PresetFiles().SavePresetFile(first.string()));
  ASSERT_TRUE(plug.PresetFiles().SavePresetFile(second.string()));
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(second); }, kWorkerLimit));
  testing::internal::CaptureStderr();
  host.Idle();
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(bannerShown());
}

// A host restore, or the menu's default patch, while a preset is still being read or waits to be applied: the load
// never lands over it, whichever comes first, also with the UI thread ticking while the host's thread restores.
TEST_F(ConcurrentPresetLoad, ARestoreOrResetDuringALoadIsNeverUndoneByIt)
{
  ASSERT_FALSE(folder.empty());
  const std::string older = writePreset("Older", 0.2, 60);
  plug.GetParam(kDryWet)->Set(0.65);
  iplug::IByteChunk restored;
  ASSERT_TRUE(plug.SerializeState(restored));
  openEditor();
  for (int round = 0; round < 6; ++round)
  {
    SCOPED_TRACE(round);
    const bool reset = round % 2 == 1;
    plug.GetParam(kDryWet)->Set(0.9);
    ASSERT_TRUE(plug.PresetFiles().LoadPresetFile(older));
    // Later rounds let the load get further before the restore comes.
    for (int i = 0; i < round * 4; ++i)
    {
      host.Idle();
      host.Process(64);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    host.Process(64);
    if (reset)
      plug.PresetFiles().ChooseDefaultPreset();
    else
    {
      std::atomic<bool> done{false};
      std::thread hostThread(
        [&]
        {
          EXPECT_EQ(plug.UnserializeState(restored, 0), restored.Size());
          done = true;
        });
      // The host plays meanwhile: the restored audio takes the hand-over to the audio block.
      while (!done.load())
      {
        host.Idle();
        host.Process(64);
      }
      hostThread.join();
    }
    const double expected = reset ? plug.GetParam(kDryWet)->GetDefault() : 0.65;
    EXPECT_EQ(dryWet(), expected);
    ASSERT_TRUE(tickUntilLoadsEnd(
      [&]
      {
        host.Idle();
        host.Process(64);
      }));
    EXPECT_EQ(dryWet(), expected);
    EXPECT_EQ(plug.Engine().Layer1Buffer().length, 0u) << "the preset's audio never arrives";
  }
}

// A pitch analysis the test holds: it counts its starts, waits until the test releases it or the load stops it,
// then analyses for real and counts its ends.
class HeldPitchAnalysis
{
public:
  PresetService::PitchAnalyser Analyser()
  {
    return
      [this](const float* signal, uint64_t frames, float rate, PitchAnalysis& out, const std::function<bool()>& stop)
    {
      {
        std::unique_lock<std::mutex> lock(mMutex);
        ++mStarted;
        mChanged.notify_all();
        // Rechecked now and then: the stop is asked, not signalled.
        const auto limit = std::chrono::steady_clock::now() + kWorkerLimit;
        while (!mReleased && !stop() && std::chrono::steady_clock::now() < limit)
          mChanged.wait_for(lock, std::chrono::milliseconds(2));
        mStopped += stop() ? 1 : 0;
      }
      AnalyzePitch(signal, frames, rate, out, stop);
      std::lock_guard<std::mutex> lock(mMutex);
      ++mEnded;
    };
  }
  void Release()
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mReleased = true;
    mChanged.notify_all();
  }
  int Started()
  {
    std::lock_guard<std::mutex> lock(mMutex);
    return mStarted;
  }
  int Ended()
  {
    std::lock_guard<std::mutex> lock(mMutex);
    return mEnded;
  }
  int Stopped()
  {
    std::lock_guard<std::mutex> lock(mMutex);
    return mStopped;
  }

private:
  std::mutex mMutex;
  std::condition_variable mChanged;
  int mStarted = 0;
  int mEnded = 0;
  int mStopped = 0;
  bool mReleased = false;
};

// Frames of the analysis layer 1 plays, 0 for none.
uint64_t Layer1PitchFrames(TessaloomV2& plug)
{
  PitchAnalysisReadScope read(plug.Engine().Layer1Buffer().analysis);
  return read.Get() != nullptr ? read.Get()->FrameCount() : 0;
}

// The preset sounds while its pitch is still being analysed; the pitch arrives later, without another request.
TEST_F(ConcurrentPresetLoad, TheAudioIsAppliedBeforeItsPitchAnalysisEndsAndThePitchFollows)
{
  ASSERT_FALSE(folder.empty());
  const std::string preset = writePreset("Pitched", 0.25, 2);
  HeldPitchAnalysis held;
  plug.PresetFiles().UsePitchAnalyser(held.Analyser());
  openEditor();
  ASSERT_TRUE(plug.PresetFiles().LoadPresetFile(preset));
  ASSERT_TRUE(idleUntil([&] { return plug.Engine().Layer1Buffer().length == 96000u; }));
  EXPECT_EQ(dryWet(), 0.25);
  EXPECT_EQ(held.Ended(), 0) << "the analysis is still held";
  EXPECT_EQ(Layer1PitchFrames(plug), 0u);

  held.Release();
  ASSERT_TRUE(idleUntil([&] { return Layer1PitchFrames(plug) > 0; }));
  EXPECT_EQ(held.Started(), 1);
  EXPECT_EQ(held.Stopped(), 0);
}

// A newer load stops the analysis of the preset before it, then fails: the audio that stays gets its pitch all
// the same, tracked from the signal the stopped analysis kept.
TEST_F(ConcurrentPresetLoad, AudioThatOutlivesTheLoadWhichStoppedItsAnalysisStillGetsItsPitch)
{
  ASSERT_FALSE(folder.empty());
  const std::string preset = writePreset("Pitched", 0.25, 2);
  written.push_back(folder / "Broken.tv2p");
  std::ofstream(written.back()) << "not a preset";
  HeldPitchAnalysis held;
  plug.PresetFiles().UsePitchAnalyser(held.Analyser());
  openEditor();
  ASSERT_TRUE(plug.PresetFiles().LoadPresetFile(preset));
  ASSERT_TRUE(idleUntil([&] { return plug.Engine().Layer1Buffer().length == 96000u && held.Started() == 1; }));
  dismissBanner();
  ASSERT_TRUE(plug.PresetFiles().LoadPresetFile(written.back().string()));
  ASSERT_TRUE(WaitUntil([&] { return held.Ended() == 1; }, kWorkerLimit));
  EXPECT_EQ(held.Stopped(), 1);
  ASSERT_TRUE(idleUntil([&] { return bannerShown(); }));
  EXPECT_TRUE(idleUntil([&] { return Layer1PitchFrames(plug) > 0; }));
  EXPECT_EQ(plug.Engine().Layer1Buffer().length, 96000u);
}

// The layer's audio is replaced while its preset's pitch is analysed: the analysis that comes after is never
// installed over the audio that replaced it. A reset, a restore or a newer load stops it at once.
TEST_F(ConcurrentPresetLoad, APitchAnalysisOfReplacedAudioIsDropped)
{
  ASSERT_FALSE(folder.empty());
  const std::string preset = writePreset("Pitched", 0.25, 2);
  const std::string silent = writePreset("Silent", 0.7);
  plug.GetParam(kDryWet)->Set(0.55);
  iplug::IByteChunk restored;
  ASSERT_TRUE(plug.SerializeState(restored));
  written.push_back(folder / "Short.wav");
  std::vector<float> sample(24000);
  for (size_t i = 0; i < sample.size(); ++i)
    sample[i] = 0.5f * std::sin(float(i) * 0.0577f);
  fixtures::WriteBytes(written.back(), fixtures::Wav16(sample, 1, 48000));
  const std::string wav = written.back().string();
  written.push_back(folder / "Broken.tv2p");
  std::ofstream(written.back()) << "not a preset";
  openEditor();
  struct Case
  {
    const char* name;
    std::function<void()> replace;
    bool stops;
  };
  const Case cases[] = {
    {"clear", [&] { TessaloomV2Probe::Samples(plug).ClearLayerSample(0); }, false},
    {"reset", [&] { plug.PresetFiles().ChooseDefaultPreset(); }, true},
    {"restore", [&] { EXPECT_EQ(plug.UnserializeState(restored, 0), restored.Size()); }, true},
    {"newer load",
     [&]
     {
       ASSERT_TRUE(plug.PresetFiles().LoadPresetFile(silent));
       ASSERT_TRUE(idleUntil([&] { return dryWet() == 0.7; }));
     },
     true},
    {"sample load",
     [&]
     {
       ASSERT_TRUE(plug.LoadAudioFile(wav, false));
       ASSERT_TRUE(idleUntil([&] { return plug.Engine().Layer1Buffer().length == 24000u; }));
     },
     false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    HeldPitchAnalysis held;
    plug.PresetFiles().UsePitchAnalyser(held.Analyser());
    ASSERT_TRUE(plug.PresetFiles().LoadPresetFile(preset));
    ASSERT_TRUE(idleUntil([&] { return plug.Engine().Layer1Buffer().length == 96000u && held.Started() == 1; }));
    // The tick that frees the replaced audio: the preset's audio counts as in place from here on.
    host.Idle();
    c.replace();
    // The replacing audio in place, so an analysis installed after it would stay.
    host.Process(64);
    const uint64_t length = plug.Engine().Layer1Buffer().length;
    const uint64_t pitchFrames = Layer1PitchFrames(plug);
    held.Release();
    ASSERT_TRUE(WaitUntil([&] { return held.Ended() == 1; }, kWorkerLimit));
    // One load works at a time: once this failed one is applied, the held load's thread has ended, and the tick
    // that applied it has served what that thread handed over.
    dismissBanner();
    ASSERT_TRUE(plug.PresetFiles().LoadPresetFile(written.back().string()));
    ASSERT_TRUE(idleUntil([&] { return bannerShown(); }));
    host.Idle();
    EXPECT_EQ(plug.Engine().Layer1Buffer().length, length);
    EXPECT_EQ(Layer1PitchFrames(plug), pitchFrames) << "the replacing audio keeps its own analysis, or none";
    EXPECT_EQ(held.Stopped(), c.stops ? 1 : 0);
  }
}

// The session's rate changes after a load was asked for: the audio converted for the old rate is never installed;
// the preset is read again and its audio arrives converted for the new rate.
TEST_F(ConcurrentPresetLoad, ARateChangeDuringALoadConvertsForTheNewRate)
{
  ASSERT_FALSE(folder.empty());
  const std::string preset = writePreset("Short", 0.25, 2);
  openEditor();
  ASSERT_TRUE(plug.PresetFiles().LoadPresetFile(preset));
  host.Reset(44100., 512);
  ASSERT_TRUE(idleUntil([&] { return dryWet() == 0.25 && plug.Engine().Layer1Buffer().length > 0; }));
  const SampleBuffer& buffer = plug.Engine().Layer1Buffer();
  EXPECT_EQ(buffer.sampleRate, 44100.f);
  EXPECT_NEAR(double(buffer.length), 44100. * 2., 1.);
}
}  // namespace
