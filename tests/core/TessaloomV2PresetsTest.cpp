// The plug-in's preset saving and loading: saves reach the preset list through the idle-tick drain, loads
// restore the state and select their entry, and failed loads leave state, selection and modified flag alone.
#include "core/StagedState.h"
#include "platform/iplug/TestHost.h"
#include "storage/presets/PresetFile.h"
#include "tests/ExitedProcess.h"
#include "tests/WaitUntil.h"
#include "tests/core/PlugFixture.h"
#include "tests/core/TessaloomV2Probe.h"
#include "tests/platform/os/EnvGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace
{
namespace fs = std::filesystem;

class TessaloomV2PresetsTest : public testing::Test
{
protected:
  void SetUp() override
  {
    std::string root = fs::temp_directory_path().string() + "/plug-presets-XXXXXX";
    ASSERT_NE(mkdtemp(root.data()), nullptr);
    mRoot = root;
    mEnv.Set("XDG_DATA_HOME", (mRoot / "data").c_str());
    mEnv.Set("XDG_DATA_DIRS", (mRoot / "shared").c_str());
    mHost = std::make_unique<iplug::TestHost>(MakeTestPlug);
  }
  void TearDown() override
  {
    mHost.reset();
    std::error_code ignored;
    fs::remove_all(mRoot, ignored);
  }
  TessaloomV2& Plug() { return mHost->PlugAs<TessaloomV2>(); }
  std::string UserBank() { return Plug().PresetFiles().Library().UserBankFolder(); }

  // Drains on the idle tick until the list's current name is name, or the worker limit passes.
  bool DrainUntilSelected(const std::string& name)
  {
    return WaitUntil(
      [&]
      {
        Plug().PresetFiles().DrainPresetSaveResults();
        return Plug().PresetFiles().Library().CurrentPresetName() == name;
      },
      kWorkerLimit);
  }

  fs::path mRoot;
  EnvGuard mEnv;
  std::unique_ptr<iplug::TestHost> mHost;
};

TEST_F(TessaloomV2PresetsTest, SavedPresetIsSelectedAndLoadsBack)
{
  EXPECT_EQ(UserBank(), (mRoot / "data/Kelvaro/Quillfen/Presets/User").string());
  Plug().GetParam(kDryWet)->Set(0.25);
  ASSERT_TRUE(Plug().PresetFiles().SavePresetFile(UserBank() + "/Mine"));
  ASSERT_TRUE(DrainUntilSelected("Mine"));
  const std::string saved = UserBank() + "/Mine.tv2p";
  EXPECT_EQ(Plug().PresetFiles().Library().CurrentEntry()->path, saved);
  EXPECT_FALSE(Plug().PresetFiles().Library().IsModified());

  Plug().GetParam(kDryWet)->Set(0.75);
  Plug().PresetFiles().Library().SetCurrentIndex(-1);
  Plug().PresetFiles().Library().SetModified(true);
  EXPECT_TRUE(Plug().PresetFiles().Library().LoadPresetAt(0, [&](const std::string& path)
                                                          { return Plug().PresetFiles().LoadPresetFile(path); }));
  EXPECT_EQ(Plug().GetParam(kDryWet)->Value(), 0.25);
  EXPECT_EQ(Plug().PresetFiles().Library().CurrentPresetName(), "Mine");
  EXPECT_FALSE(Plug().PresetFiles().Library().IsModified());
}

TEST_F(TessaloomV2PresetsTest, PresetsSavedThroughTheDialogKeepTheirNameAndAreListedAfterARestart)
{
  // The save dialog suggests "Untitled.tessapreset"; the file must keep the name typed there, be listed under
  // it and be one the open dialog's "*.tessapreset" filter shows.
  struct Case
  {
    const char* typed;
    const char* file;
    const char* listed;
  };
  const Case cases[] = {
    {"Foo.tessapreset", "Foo.tessapreset", "Foo"},
    {"Bar.tv2p", "Bar.tv2p", "Bar"},
    {"Baz", "Baz.tv2p", "Baz"},
    {"Qux.TESSAPRESET", "Qux.TESSAPRESET.tv2p", "Qux.TESSAPRESET"},
  };
  double value = 0.1;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.typed);
    Plug().GetParam(kDryWet)->Set(value);
    ASSERT_TRUE(Plug().PresetFiles().SavePresetFile(UserBank() + "/" + c.typed));
    ASSERT_TRUE(DrainUntilSelected(c.listed));
    EXPECT_EQ(Plug().PresetFiles().Library().CurrentEntry()->path, UserBank() + "/" + c.file);
    EXPECT_TRUE(fs::is_regular_file(UserBank() + "/" + c.file));
    value += 0.2;
  }

  // A new plug-in object scans the folder: every file is listed and loads, whichever suffix it has.
  mHost = std::make_unique<iplug::TestHost>(MakeTestPlug);
  const std::vector<PresetEntry> entries = Plug().PresetFiles().Library().Entries();
  ASSERT_EQ(entries.size(), std::size(cases));
  value = 0.1;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.typed);
    const auto it =
      std::find_if(entries.begin(), entries.end(), [&](const PresetEntry& e) { return e.name == c.listed; });
    ASSERT_NE(it, entries.end());
    EXPECT_EQ(it->path, UserBank() + "/" + c.file);
    Plug().GetParam(kDryWet)->Set(0.95);
    ASSERT_TRUE(Plug().PresetFiles().LoadPresetFile(it->path));
    EXPECT_NEAR(Plug().GetParam(kDryWet)->Value(), value, 1e-9);
    value += 0.2;
  }
}

TEST_F(TessaloomV2PresetsTest, AStartRemovesTemporariesThatCrashedSavesLeftInOurFolders)
{
  const fs::path presets = mRoot / "data/Kelvaro/Quillfen/Presets";
  const fs::path config = fs::path(std::getenv("XDG_CONFIG_HOME")) / "Kelvaro/Quillfen";
  fs::create_directories(presets / "User/Keys");
  fs::create_directories(config);
  const auto make = [](const fs::path& path, int seconds)
  {
    std::ofstream(path) << "partial";
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(seconds));
  };
  // Left by a process that has ended; the copies of an unreadable controllers.json are swept like the file's own.
  const std::string gone = ExitedProcessIdText();
  const std::string running = std::to_string(getpid());
  const std::vector<fs::path> stale = {presets / ("User/.Mine.tv2p.tessaloom-save-" + gone + "-0"),
                                       presets / ("User/Keys/.Rhodes.tv2p.tessaloom-save-" + gone + "-1"),
                                       presets / ("Factory/A.tv2p.tmp-" + gone + "-2"),
                                       config / ("controllers.json.tmp-" + gone + "-3"),
                                       config / (".controllers.json.tessaloom-save-" + gone + "-6"),
                                       config / (".controllers.json.bad.tessaloom-save-" + gone + "-7"),
                                       config / (".controllers.json.bad.12.tessaloom-save-" + gone + "-8")};
  // Young, of a process still running (which may be writing it), outside our folders, or the user's own files that
  // only look like temporaries.
  const std::vector<fs::path> kept = {presets / ("User/.Fresh.tv2p.tessaloom-save-" + gone + "-4"),
                                      config / (".controllers.json.bad.tessaloom-save-" + running + "-9"),
                                      mRoot / (".Elsewhere.tv2p.tessaloom-save-" + gone + "-5"),
                                      presets / "User/Mine.tv2p",
                                      presets / "User/notes.tmp-2024-12",
                                      config / "My settings backup.tmp-2025-01",
                                      config / ("arc-mapping.txt.tmp-" + gone + "-2"),
                                      config / (".controllers.json.badly.tessaloom-save-" + gone + "-10"),
                                      config / (".controllers.json.bad.100.tessaloom-save-" + gone + "-11"),
                                      config / ("controllers.json.bad.tessaloom-save-" + gone + "-12")};
  for (const fs::path& path : stale)
    make(path, 600);
  make(kept[0], 5);
  for (size_t i = 1; i < kept.size(); ++i)
    make(kept[i], 600);
  mHost = std::make_unique<iplug::TestHost>(MakeTestPlug);
  for (const fs::path& path : stale)
    EXPECT_FALSE(fs::exists(path)) << path;
  for (const fs::path& path : kept)
    EXPECT_TRUE(fs::exists(path)) << path;
}

// A preset saved over keeps the mode its user gave it (here shared with other accounts); a new one is private.
TEST_F(TessaloomV2PresetsTest, SavingOverAPresetKeepsItsMode)
{
  const std::string path = UserBank() + "/Shared.tv2p";
  ASSERT_TRUE(Plug().PresetFiles().SavePresetFile(path));
  ASSERT_TRUE(DrainUntilSelected("Shared"));
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(path,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  const auto before = fs::last_write_time(path);
  const auto inode = [&]
  {
    struct stat info
    {
    };
    return stat(path.c_str(), &info) == 0 ? info.st_ino : ino_t(0);
  };
  const ino_t first = inode();
  Plug().GetParam(kDryWet)->Set(0.25);
  ASSERT_TRUE(Plug().PresetFiles().SavePresetFile(path));
  // The save replaces the file with a new one (another inode) once the worker is done.
  ASSERT_TRUE(WaitUntil([&] { return inode() != first; }, kWorkerLimit));
  EXPECT_GE(fs::last_write_time(path), before);
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

TEST_F(TessaloomV2PresetsTest, FailedLoadsKeepStateSelectionAndModifiedFlag)
{
  ASSERT_TRUE(Plug().PresetFiles().SavePresetFile(UserBank() + "/Good.tv2p"));
  ASSERT_TRUE(DrainUntilSelected("Good"));
  // A readable container whose chunk the state rejects.
  std::ofstream(UserBank() + "/Foreign.tv2p", std::ios::binary).write("TV2P\x03\x00\x00\x00xyz", 11);
  Plug().GetParam(kDryWet)->Set(0.4);
  Plug().PresetFiles().Library().SetModified(true);

  for (const std::string name : {"Missing.tv2p", "Foreign.tv2p"})
  {
    SCOPED_TRACE(name);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Plug().PresetFiles().LoadPresetFile(UserBank() + "/" + name));
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_NE(logged.find("[Preset] "), std::string::npos);
    EXPECT_EQ(Plug().GetParam(kDryWet)->Value(), 0.4);
    EXPECT_EQ(Plug().PresetFiles().Library().CurrentPresetName(), "Good");
    EXPECT_TRUE(Plug().PresetFiles().Library().IsModified());
  }
  // The idle-tick road: a finished load whose file could not be read changes nothing either.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(Plug().PresetFiles().ApplyLoadedPreset(UserBank() + "/Missing.tv2p", nullptr, false));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(Plug().PresetFiles().Library().CurrentPresetName(), "Good");
  EXPECT_TRUE(Plug().PresetFiles().Library().IsModified());
}

// Preset files as large as a preset may be, of layer 1's path padded to fill them, loaded while the layers wait for
// the session's rate: one whose save would grow past that (an older version gains the parameters and fields it did
// not store) is refused at the load with nothing changed, as a host's restore is; one whose save stays within it
// loads.
TEST_F(TessaloomV2PresetsTest, APresetWhoseSaveWouldPassTheLimitIsRefusedAtTheLoad)
{
  using Tessaloom::Persistence::kPresetPayloadCap;
  iplug::IByteChunk blank;
  ASSERT_TRUE(Plug().SerializeState(blank));
  struct Case
  {
    int32_t version;
    bool loads;
  };
  for (const Case& c : {Case{24, false}, Case{38, true}})
  {
    SCOPED_TRACE(c.version);
    const bool current = c.version == 38;
    const size_t params = current ? size_t(kNumParams) : 389u;
    // Version, parameters, both paths, flags, selections, own-buffer word, no audio, no capture rows or held
    // frames, and for the current version the preset name "Init" and the modified word.
    const size_t fixed = 4 + params * 8 + 4 + 4 + 8 + (current ? 24 : 0) + 4 + 4 + 8 + 8 + (current ? 12 : 0);
    const size_t path = size_t(kPresetPayloadCap) - fixed;
    std::vector<uint8_t> file;
    file.reserve(size_t(kPresetPayloadCap) + 8);
    const auto word = [&](uint32_t v)
    {
      for (int b = 0; b < 4; ++b)
        file.push_back(uint8_t(v >> (8 * b)));
    };
    file.insert(file.end(), {'T', 'V', '2', 'P'});
    word(uint32_t(kPresetPayloadCap));
    word(uint32_t(c.version));
    file.insert(file.end(), blank.GetData() + 4, blank.GetData() + 4 + params * 8);
    word(uint32_t(path));
    file.resize(file.size() + path, uint8_t('a'));
    for (int field = 0; field < 3 + (current ? 6 : 0) + 1 + 1 + 4; ++field)
      word(0);
    if (current)
    {
      word(4);
      file.insert(file.end(), {'I', 'n', 'i', 't'});
      word(0);
    }
    ASSERT_EQ(file.size(), size_t(kPresetPayloadCap) + 8);
    const std::string big = (mRoot / "Big.tv2p").string();
    {
      std::ofstream out(big, std::ios::binary);
      out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
      ASSERT_TRUE(out.good());
    }
    file = {};

    Plug().GetParam(kDryWet)->Set(0.4);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Plug().PresetFiles().LoadPresetFileNow(big), c.loads);
    const std::string logged = testing::internal::GetCapturedStderr();
    const size_t pathKept = TessaloomV2Probe::Samples(Plug()).Names().Path(0).size();
    if (c.loads)
    {
      EXPECT_NE(Plug().GetParam(kDryWet)->Value(), 0.4);
      EXPECT_EQ(pathKept, path);
    }
    else
    {
      EXPECT_NE(logged.find("too large to save again"), std::string::npos) << logged;
      EXPECT_NE(logged.find("the preset " + big + " is not loaded"), std::string::npos) << logged;
      EXPECT_EQ(Plug().GetParam(kDryWet)->Value(), 0.4);
      EXPECT_EQ(pathKept, 0u);
    }
    // Whatever the load did, the state saves.
    Plug().PresetFiles().Library().SetCurrentIndex(-1);
    iplug::IByteChunk saved;
    EXPECT_TRUE(Plug().SerializeState(saved));
    EXPECT_LE(uint64_t(saved.Size()), uint64_t(kPresetPayloadCap));
    fs::remove(big);
  }
}

TEST_F(TessaloomV2PresetsTest, RefusedAndFailedSavesChangeNothing)
{
  EXPECT_FALSE(Plug().PresetFiles().SavePresetFile(""));
  ASSERT_TRUE(Plug().PresetFiles().SavePresetFile((mRoot / "no/such/folder/X.tv2p").string()));
  // The save worker logs its own line while it fails, which a capture may take whole or not at all; the idle tick's
  // says why.
  const std::string said =
    "[Preset] save failed: " + (mRoot / "no/such/folder/X.tv2p").string() + " (the folder is missing)\n";
  std::string logged;
  EXPECT_TRUE(WaitUntil(
    [&]
    {
      testing::internal::CaptureStderr();
      Plug().PresetFiles().DrainPresetSaveResults();
      logged += testing::internal::GetCapturedStderr();
      return logged.find("[Preset] save failed: ") != std::string::npos;
    },
    kWorkerLimit));
  EXPECT_NE(logged.find(said), std::string::npos) << logged;
  EXPECT_EQ(Plug().PresetFiles().Library().Count(), 0);
  EXPECT_EQ(Plug().PresetFiles().Library().CurrentIndex(), -1);
}

TEST_F(TessaloomV2PresetsTest, ASaveOvertakenByAPresetLoadIsWrittenButNotSelected)
{
  ASSERT_TRUE(Plug().PresetFiles().SavePresetFile(UserBank() + "/First.tv2p"));
  ASSERT_TRUE(DrainUntilSelected("First"));
  ASSERT_TRUE(Plug().PresetFiles().SavePresetFile(UserBank() + "/Second.tv2p"));
  // The load happens before the idle tick sees the second save's result.
  ASSERT_TRUE(Plug().PresetFiles().LoadPresetFileNow(UserBank() + "/First.tv2p"));
  WaitUntil([&] { return fs::exists(UserBank() + "/Second.tv2p"); }, kWorkerLimit);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  Plug().PresetFiles().DrainPresetSaveResults();
  EXPECT_TRUE(fs::exists(UserBank() + "/Second.tv2p"));
  EXPECT_EQ(Plug().PresetFiles().Library().CurrentPresetName(), "First");
  EXPECT_EQ(Plug().PresetFiles().Library().Count(), 1);
}

// A load thread stages the preset: its chunk checked and its audio converted to the session's rate. The apply step
// gets no bytes to parse, and what it installs is the very memory the load thread converted.
TEST_F(TessaloomV2PresetsTest, TheApplyStepOnlyMovesInWhatTheLoadThreadStaged)
{
  iplug::TestHost source(MakeTestPlug);
  source.Reset(48000., 512);
  auto& from = source.PlugAs<TessaloomV2>();
  SampleBuffer& stored = from.Engine().Layer1Buffer();
  for (size_t i = 0; i < 48000; ++i)
    stored.left[i] = stored.right[i] = std::sin(float(i) * 0.01f);
  stored.length = 48000;
  from.GetParam(kDryWet)->Set(0.35);
  iplug::IByteChunk chunk;
  ASSERT_TRUE(from.SerializeState(chunk));

  mHost->Reset(44100., 512);
  // Blocks run, so the audio takes the hand-over to the next block.
  mHost->Process(64);
  StagedState staged;
  bool ok = false;
  std::thread(
    [&] {
      ok = StageStateChunk(chunk, 0, {Plug().Engine().Layer1Buffer().capacity, 44100.}, staged);
    })
    .join();
  ASSERT_TRUE(ok);
  ASSERT_EQ(staged.audio[0].rate, 44100.f);
  EXPECT_NEAR(double(staged.audio[0].frames), 44100., 1.);
  const float* converted = staged.audio[0].left.data();
  const uint64_t frames = staged.audio[0].frames;
  // The overview of the converted audio is made on the staging thread as well, and travels with it.
  ASSERT_NE(staged.audio[0].overview, nullptr);
  const WaveformOverview* overview = staged.audio[0].overview.get();
  const auto [low, high] = std::minmax_element(converted, converted + frames);
  EXPECT_EQ(overview->Range(0, frames).low, *low);
  EXPECT_EQ(overview->Range(0, frames).high, *high);

  ASSERT_TRUE(Plug().PresetFiles().ApplyLoadedPreset(UserBank() + "/Staged.tv2p", &staged, false));
  EXPECT_EQ(Plug().GetParam(kDryWet)->Value(), 0.35);
  mHost->Process(64);
  const SampleBuffer& installed = Plug().Engine().Layer1Buffer();
  EXPECT_EQ(installed.left.data(), converted);
  EXPECT_EQ(installed.overview.get(), overview);
  EXPECT_EQ(installed.length, frames);
  EXPECT_EQ(installed.sampleRate, 44100.f);
}

// A save takes the state when it is asked for and copies the audio on the save thread: a clear and an edit made
// right after the request, while the save thread may still be copying, never reach the file.
TEST_F(TessaloomV2PresetsTest, ConcurrentEditsAfterASaveNeverReachItsFile)
{
  SampleBuffer& buffer = Plug().Engine().Layer1Buffer();
  for (size_t i = 0; i < 96000; ++i)
    buffer.left[i] = buffer.right[i] = 0.25f;
  buffer.length = 96000;
  Plug().GetParam(kDryWet)->Set(0.3);
  const std::string path = UserBank() + "/Clicked.tv2p";
  ASSERT_TRUE(Plug().PresetFiles().SavePresetFile(path));
  TessaloomV2Probe::Samples(Plug()).ClearLayerSample(0);
  Plug().GetParam(kDryWet)->Set(0.8);
  ASSERT_TRUE(WaitUntil(
    [&]
    {
      mHost->Idle();
      return Plug().PresetFiles().Library().CurrentPresetName() == "Clicked" && buffer.length == 0;
    },
    kWorkerLimit));

  PlugUnderTest other;
  ASSERT_TRUE(other.plug.PresetFiles().LoadPresetFileNow(path));
  EXPECT_EQ(other.Value(kDryWet), 0.3);
  EXPECT_EQ(other.plug.Engine().Layer1Buffer().length, 96000u);
  EXPECT_EQ(other.plug.Engine().Layer1Buffer().left[95999], 0.25f);
}
}  // namespace
