// The settings file: what a damaged or hand-edited file gives, the round trip, and the atomic replace.
#include "platform/iplug/app/AppSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>

namespace
{
namespace fs = std::filesystem;

fs::path ScratchFolder(const char* name)
{
  const fs::path folder = fs::path(std::getenv("TMPDIR")) / name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

TEST(AppSettings, DamagedOrHostileTextKeepsTheDefaultsOfWhatItBreaks)
{
  struct Case
  {
    const char* text;
    iplug::AppSettings expected;
    bool reported;
  };
  iplug::AppSettings defaults;
  iplug::AppSettings jack = defaults;
  jack.audioApi = "jack";
  jack.audioDevice = "system";
  jack.sampleRate = 96000;
  jack.blockSize = 64;
  jack.midiInput = "Keys";
  iplug::AppSettings rateOnly = defaults;
  rateOnly.sampleRate = 44100;
  const Case cases[] = {
    {R"({"audio":{"api":"jack","device":"system","sampleRate":96000,"blockSize":64},"midi":{"input":"Keys"}})", jack,
     false},
    {"", defaults, true},
    {"not json", defaults, true},
    {"[1,2,3]", defaults, true},
    {R"({"audio":{"sampleRate":44100,"blockSize":1000000}})", rateOnly, true},
    {R"({"audio":{"sampleRate":44100,"blockSize":-5,"api":7}})", rateOnly, true},
    {R"({"audio":{"sampleRate":44100.5}})", defaults, true},
    {R"({"audio":"x","midi":[]})", defaults, false},
    {R"({"audio":{"sampleRate":44100},"extra":{"deep":[[[[]]]]}})", rateOnly, false},
  };
  for (const Case& c : cases)
  {
    std::string error;
    EXPECT_EQ(iplug::ParseAppSettings(c.text, &error), c.expected) << c.text;
    EXPECT_EQ(!error.empty(), c.reported) << c.text;
  }
  const std::string longName(iplug::AppSettings::kMaxNameBytes + 1, 'a');
  EXPECT_EQ(iplug::ParseAppSettings(R"({"midi":{"output":")" + longName + R"("}})").midiOutput, "off");
}

TEST(AppSettings, SaveAndLoadRoundTripThroughAnAtomicReplace)
{
  const fs::path folder = ScratchFolder("settings-round-trip");
  const fs::path file = folder / "nested" / "settings.json";
  EXPECT_EQ(iplug::LoadAppSettings(file), iplug::AppSettings{});  // missing: defaults, silently
  iplug::AppSettings settings;
  settings.audioApi = "pulse";
  settings.audioDevice = "Gerät \"2\"";
  settings.midiOutput = "Synth\nPort";
  ASSERT_TRUE(iplug::SaveAppSettings(file, settings));
  EXPECT_EQ(iplug::LoadAppSettings(file), settings);
  settings.blockSize = 1024;
  ASSERT_TRUE(iplug::SaveAppSettings(file, settings));
  EXPECT_EQ(iplug::LoadAppSettings(file), settings);
  // Nothing but the file itself is left in its folder, and only its owner may read it.
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(file.parent_path()))
    ++entries;
  EXPECT_EQ(entries, 1);
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST(AppSettings, FailedSaveReportsAndLeavesNoTemporaryFile)
{
  // A folder where the file belongs cannot be replaced, whatever the privileges.
  const fs::path folder = ScratchFolder("settings-failed-save");
  const fs::path file = folder / "settings.json";
  fs::create_directories(file / "kept");
  std::string error;
  EXPECT_FALSE(iplug::SaveAppSettings(file, iplug::AppSettings{}, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(fs::is_directory(file / "kept"));
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder))
    ++entries;
  EXPECT_EQ(entries, 1);
  // And a folder that cannot be created at all.
  std::ofstream(folder / "plain") << "x";
  EXPECT_FALSE(iplug::SaveAppSettings(folder / "plain" / "settings.json", iplug::AppSettings{}));
}

TEST(AppSettings, OversizedFileGivesTheDefaults)
{
  const fs::path file = ScratchFolder("settings-oversized") / "settings.json";
  std::ofstream(file) << R"({"audio":{"device":")" << std::string(iplug::AppSettings::kMaxFileBytes, 'x') << "\"}}";
  std::string error;
  EXPECT_EQ(iplug::LoadAppSettings(file, &error), iplug::AppSettings{});
  EXPECT_FALSE(error.empty());
}

TEST(AppSettings, OnlyARegularFileIsReadAndAnythingElseIsNamed)
{
  // A FIFO at the settings path once made start-up wait forever for a writer; a folder was reported as text
  // that is not a JSON object.
  struct Case
  {
    const char* what;
    std::function<void(const fs::path&)> make;
    const char* reason;
  };
  const Case cases[] = {
    {"fifo", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, "is not a regular file"},
    {"folder", [](const fs::path& p) { fs::create_directories(p / "inside"); }, "is a folder, not a file"},
    {"device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, "is not a regular file"},
    {"link to a fifo",
     [](const fs::path& p)
     {
       ASSERT_EQ(mkfifo((p.string() + ".real").c_str(), 0600), 0);
       fs::create_symlink(p.string() + ".real", p);
     },
     "is not a regular file"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    const fs::path file = ScratchFolder("settings-not-regular") / "settings.json";
    c.make(file);
    std::string error;
    EXPECT_EQ(iplug::LoadAppSettings(file, &error), iplug::AppSettings{});
    EXPECT_NE(error.find(file.string() + " " + c.reason), std::string::npos) << error;
  }
}

TEST(AppSettings, FileLivesInTheConfigurationFolder)
{
  const auto file = iplug::AppSettingsFile("Tessaloom");
  ASSERT_TRUE(file);
  EXPECT_EQ(*file, fs::path(std::getenv("XDG_CONFIG_HOME")) / "Kelvaro" / "Tessaloom" / "settings.json");
}
}  // namespace
