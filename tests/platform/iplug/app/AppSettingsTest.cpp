// The settings file: what a damaged or hand-edited file gives, the round trip, and the atomic replace.
#include "platform/iplug/app/AppSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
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
    {R"({"audio":"x","midi":[]})", defaults, true},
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

std::string ReadAll(const fs::path& file)
{
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteAll(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

std::vector<std::string> Names(const fs::path& folder)
{
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

iplug::AppSettings Chosen()
{
  iplug::AppSettings settings;
  settings.blockSize = 1024;
  settings.midiInput = "Keys";
  return settings;
}

// A file that could not be read whole costs the user nothing: the first save keeps a copy of it beside it, byte
// for byte, and the window's note names the copy; later saves of the run copy nothing more.
TEST(AppSettings, AFileThatCouldNotBeReadWholeIsCopiedBeforeTheFirstSave)
{
  const std::string valid = R"({"audio":{"device":"hw:1","blockSize":512},"midi":{"input":"Keys"}})";
  const std::string texts[] = {
    R"({"audio":{"device":"hw:1","blockSize":512,},"midi":{"input":"Keys"}})",  // a trailing comma
    "",
    "garbage \x01\xff",
    R"({"audio":{"device":")" + std::string(iplug::AppSettings::kMaxFileBytes, 'x') + "\"}}",
    R"({"audio":{"device":"hw:1","blockSize":"512"},"midi":{"input":"Keys"}})",
    R"({"audio":{"device":7,"blockSize":512}})",
    R"({"audio":{"sampleRate":NaN}})",
    "null",
    R"([{"audio":{"blockSize":512}}])",
    R"({"audio":"hw:1","midi":{"input":"Keys"}})",
  };
  for (const std::string& text : texts)
  {
    SCOPED_TRACE(text.substr(0, 80));
    const fs::path folder = ScratchFolder("settings-damaged");
    const fs::path file = folder / "settings.json";
    WriteAll(file, text);
    iplug::AppSettingsFileState state;
    iplug::LoadAppSettings(file, state);
    EXPECT_EQ(state.kind, iplug::AppSettingsFileState::Kind::Damaged);
    EXPECT_NE(state.note.find(file.string() + " could not be read whole ("), std::string::npos) << state.note;

    ASSERT_TRUE(iplug::SaveAppSettings(file, Chosen(), state));
    EXPECT_EQ(ReadAll(folder / "settings.json.bad"), text) << "the user's file is kept as it was";
    EXPECT_EQ(iplug::LoadAppSettings(file), Chosen());
    EXPECT_NE(state.note.find("a copy is kept as " + (folder / "settings.json.bad").string()), std::string::npos)
      << state.note;
    ASSERT_TRUE(iplug::SaveAppSettings(file, iplug::AppSettings{}, state));
    EXPECT_EQ(Names(folder), (std::vector<std::string>{"settings.json", "settings.json.bad"}));
  }
  // A whole file, a missing one and one with a field this version does not know are no fault: nothing is copied.
  for (const std::string& text : {valid, std::string(), std::string(R"({"audio":{},"window":{"x":3}})")})
  {
    const fs::path folder = ScratchFolder("settings-whole");
    const fs::path file = folder / "settings.json";
    if (!text.empty())
      WriteAll(file, text);
    iplug::AppSettingsFileState state;
    iplug::LoadAppSettings(file, state);
    EXPECT_EQ(state.kind, iplug::AppSettingsFileState::Kind::Fine) << text;
    EXPECT_EQ(state.note, "") << text;
    ASSERT_TRUE(iplug::SaveAppSettings(file, Chosen(), state));
    EXPECT_EQ(Names(folder), std::vector<std::string>{"settings.json"}) << text;
    EXPECT_EQ(state.note, "") << text;
  }
}

TEST(AppSettings, EarlierCopiesAreKeptAndWithoutRoomForOneNothingIsSaved)
{
  const fs::path folder = ScratchFolder("settings-copies");
  const fs::path file = folder / "settings.json";
  for (const char* text : {"first{", "second{"})
  {
    WriteAll(file, text);
    iplug::AppSettingsFileState state;
    iplug::LoadAppSettings(file, state);
    ASSERT_TRUE(iplug::SaveAppSettings(file, Chosen(), state));
  }
  EXPECT_EQ(ReadAll(folder / "settings.json.bad"), "first{");
  EXPECT_EQ(ReadAll(folder / "settings.json.bad.1"), "second{");

  for (int n = 2; n < 100; ++n)
    WriteAll(folder / ("settings.json.bad." + std::to_string(n)), "old");
  WriteAll(file, "third{");
  iplug::AppSettingsFileState state;
  iplug::LoadAppSettings(file, state);
  std::string error;
  EXPECT_FALSE(iplug::SaveAppSettings(file, Chosen(), state, &error));
  EXPECT_EQ(ReadAll(file), "third{");
  EXPECT_NE(state.note.find("no copy of it could be kept"), std::string::npos) << state.note;
  EXPECT_NE(state.note.find("choices are not saved"), std::string::npos) << state.note;
  EXPECT_FALSE(error.empty());
}

// A FIFO or device in the file's place is neither read (a FIFO would hold the program) nor replaced, and the note
// says so; so is a file that cannot be opened.
TEST(AppSettings, WhatIsNotARegularFileIsLeftAsItIs)
{
  struct Case
  {
    const char* what;
    std::function<void(const fs::path&)> make;
  };
  const Case cases[] = {
    {"fifo", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
    {"link to a fifo",
     [](const fs::path& p)
     {
       ASSERT_EQ(mkfifo((p.string() + ".real").c_str(), 0600), 0);
       fs::create_symlink(p.string() + ".real", p);
     }},
    {"device", [](const fs::path& p) { fs::create_symlink("/dev/null", p); }},
    {"link loop", [](const fs::path& p) { fs::create_symlink(p.filename(), p); }},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    const fs::path folder = ScratchFolder("settings-left-alone");
    const fs::path file = folder / "settings.json";
    c.make(file);
    const std::vector<std::string> before = Names(folder);
    iplug::AppSettingsFileState state;
    EXPECT_EQ(iplug::LoadAppSettings(file, state), iplug::AppSettings{});
    EXPECT_EQ(state.kind, iplug::AppSettingsFileState::Kind::LeftAlone);
    EXPECT_NE(state.note.find("it is left as it is and choices are not saved"), std::string::npos) << state.note;
    EXPECT_FALSE(iplug::SaveAppSettings(file, Chosen(), state));
    // Not through the plain save either, whatever a run found before.
    EXPECT_FALSE(iplug::SaveAppSettings(file, Chosen()));
    EXPECT_EQ(Names(folder), before);
    EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(file)));
  }
}

// A settings file that is a symbolic link (a dotfiles setup) stays one: the save replaces its target, atomically
// beside the target, also when the target is missing or could not be read whole.
TEST(AppSettings, ASaveWritesThroughASymbolicLink)
{
  struct Case
  {
    const char* what;
    const char* target;  // the target's text; null: no target yet
    const char* link;  // what the link holds, relative to the settings folder
  };
  const Case cases[] = {
    {"relative link", R"({"audio":{"blockSize":64}})", "../dotfiles/settings.json"},
    {"link to a link", R"({"audio":{"blockSize":64}})", "other.json"},
    {"dangling link", nullptr, "../dotfiles/settings.json"},
    {"damaged target", R"({"audio":{"blockSize":64},})", "../dotfiles/settings.json"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    const fs::path root = ScratchFolder("settings-link");
    fs::create_directories(root / "config");
    fs::create_directories(root / "dotfiles");
    const fs::path file = root / "config" / "settings.json";
    const fs::path target = root / "dotfiles" / "settings.json";
    if (c.target)
      WriteAll(target, c.target);
    fs::create_symlink(c.link, file);
    if (std::string(c.link) == "other.json")
      fs::create_symlink("../dotfiles/settings.json", root / "config" / "other.json");
    iplug::AppSettingsFileState state;
    iplug::LoadAppSettings(file, state);
    EXPECT_NE(state.kind, iplug::AppSettingsFileState::Kind::LeftAlone);
    ASSERT_TRUE(iplug::SaveAppSettings(file, Chosen(), state)) << state.note;
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(fs::read_symlink(file), c.link);
    EXPECT_EQ(iplug::LoadAppSettings(target), Chosen());
    EXPECT_EQ(Names(root / "dotfiles"), std::vector<std::string>{"settings.json"}) << "no temporary is left";
    if (state.note.empty())
      continue;
    // The damaged target is kept as it was, beside the name the user knows.
    EXPECT_EQ(ReadAll(root / "config" / "settings.json.bad"), c.target);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(root / "config" / "settings.json.bad")));
  }
}

TEST(AppSettings, FileLivesInTheConfigurationFolder)
{
  const auto file = iplug::AppSettingsFile("Tessaloom");
  ASSERT_TRUE(file);
  EXPECT_EQ(*file, fs::path(std::getenv("XDG_CONFIG_HOME")) / "Kelvaro" / "Tessaloom" / "settings.json");
}
}  // namespace
