// The settings file: what a damaged or hand-edited file gives, the round trip, and the atomic replace.
#include "platform/iplug/app/AppSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <linux/capability.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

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

// Every rate from 1 kHz to 768 kHz is one the Sample rate menu may offer and a save may write (a JACK server
// at 4,000 Hz, an ALSA device at 5,512 Hz): the reader takes each back; a rate outside is refused.
TEST(AppSettings, TheReaderTakesBackEverySessionRateTheProgramRunsAt)
{
  for (const int rate : {1000, 2000, 4000, 5512, 7999, 44100, 384001, 705600, 768000})
  {
    iplug::AppSettings settings;
    settings.sampleRate = rate;
    std::string error;
    EXPECT_EQ(iplug::ParseAppSettings(iplug::SerializeAppSettings(settings), &error), settings) << rate;
    EXPECT_EQ(error, "") << rate;
    EXPECT_TRUE(iplug::AppSettings::TakesSampleRate(rate)) << rate;
  }
  for (const long long rate : {0LL, 999LL, 768001LL, 4294967296LL})
  {
    std::string error;
    EXPECT_EQ(iplug::ParseAppSettings(R"({"audio":{"sampleRate":)" + std::to_string(rate) + "}}", &error).sampleRate,
              iplug::AppSettings{}.sampleRate)
      << rate;
    EXPECT_EQ(error, "settings: audio.sampleRate is not a whole number from 1000 to 768000") << rate;
    EXPECT_FALSE(iplug::AppSettings::TakesSampleRate(rate)) << rate;
  }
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
  iplug::AppSettingsFileState state;
  ASSERT_TRUE(iplug::SaveAppSettings(file, settings, state));
  EXPECT_EQ(iplug::LoadAppSettings(file), settings);
  settings.blockSize = 1024;
  ASSERT_TRUE(iplug::SaveAppSettings(file, settings, state));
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
  iplug::AppSettingsFileState state;
  EXPECT_FALSE(iplug::SaveAppSettings(file, iplug::AppSettings{}, state, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(fs::is_directory(file / "kept"));
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder))
    ++entries;
  EXPECT_EQ(entries, 1);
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
    EXPECT_EQ(state.note, "settings.json could not be read whole");
    EXPECT_EQ(state.details.rfind(file.string() + ": ", 0), 0u) << state.details;

    ASSERT_TRUE(iplug::SaveAppSettings(file, Chosen(), state));
    EXPECT_EQ(ReadAll(folder / "settings.json.bad"), text) << "the user's file is kept as it was";
    EXPECT_EQ(iplug::LoadAppSettings(file), Chosen());
    EXPECT_EQ(state.note, "settings.json could not be read whole; a copy is kept beside it as settings.json.bad");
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

// Runs work on a thread of its own whose effective capabilities are dropped, so that permission bits hold for it
// even when the tests run as root (capabilities belong to a thread, so the rest of the process keeps them).
void WithoutPrivileges(const std::function<void()>& work)
{
  std::thread(
    [&work]
    {
      __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
      __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
      ASSERT_EQ(syscall(SYS_capget, &header, data), 0);
      for (__user_cap_data_struct& set : data)
        set.effective = 0;
      ASSERT_EQ(syscall(SYS_capset, &header, data), 0);
      work();
    })
    .join();
}

// A save that cannot be written (a read-only folder, a folder that cannot be made, a link whose target folder is
// missing) is told in the window's statement, the file is left as it was, and the next save that works clears it.
TEST(AppSettings, ASaveThatCannotBeWrittenSaysTheChoiceIsNotSaved)
{
  struct Case
  {
    const char* what;
    std::function<fs::path(const fs::path&)> make;  // the settings path, in a scratch folder
    bool readOnly;  // the folder is read-only for the save
  };
  const Case cases[] = {
    {"read-only folder",
     [](const fs::path& folder)
     {
       WriteAll(folder / "settings.json", R"({"audio":{"blockSize":64}})");
       fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
       return folder / "settings.json";
     },
     true},
    {"a file where a folder belongs",
     [](const fs::path& folder)
     {
       WriteAll(folder / "plain", "x");
       return folder / "plain" / "settings.json";
     },
     false},
    {"a link whose target folder is missing",
     [](const fs::path& folder)
     {
       fs::create_symlink("../dotfiles/settings.json", folder / "settings.json");
       return folder / "settings.json";
     },
     false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    const fs::path folder = ScratchFolder("settings-unwritable") / "config";
    fs::create_directories(folder);
    const fs::path file = c.make(folder);
    const std::vector<std::string> before = Names(folder);
    iplug::AppSettingsFileState state;
    iplug::LoadAppSettings(file, state);
    ASSERT_EQ(state.kind, iplug::AppSettingsFileState::Kind::Fine);
    bool saved = true;
    std::string error;
    const auto save = [&] { saved = iplug::SaveAppSettings(file, Chosen(), state, &error); };
    if (c.readOnly)
      WithoutPrivileges(save);
    else
      save();
    EXPECT_FALSE(saved);
    EXPECT_EQ(state.Statement(), "settings.json could not be written: the last choice is not saved");
    EXPECT_NE(state.Details().find("cannot write "), std::string::npos) << state.Details();
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(Names(folder), before) << "no temporary is left";
    fs::permissions(folder, fs::perms::owner_all);
    if (c.readOnly)
    {
      EXPECT_EQ(iplug::LoadAppSettings(file).blockSize, 64) << "the file is left as it was";
      ASSERT_TRUE(iplug::SaveAppSettings(file, Chosen(), state));
      EXPECT_EQ(state.Statement(), "") << "a save that works clears the statement";
      EXPECT_EQ(state.Details(), "");
    }
  }
}

// The file's user cannot open it (its permission bits say so): it is neither read nor replaced by a save.
TEST(AppSettings, AFileItsUserCannotOpenIsNotSavedOver)
{
  const fs::path folder = ScratchFolder("settings-closed");
  const fs::path file = folder / "settings.json";
  const std::string text = R"({"audio":{"blockSize":64}})";
  WriteAll(file, text);
  fs::permissions(file, fs::perms::none);
  WithoutPrivileges(
    [&]
    {
      iplug::AppSettingsFileState state;
      EXPECT_EQ(iplug::LoadAppSettings(file, state), iplug::AppSettings{});
      EXPECT_EQ(state.kind, iplug::AppSettingsFileState::Kind::LeftAlone);
      EXPECT_EQ(state.note, "settings.json is left as it is and choices are not saved");
      EXPECT_NE(state.details.find("cannot read " + file.string()), std::string::npos) << state.details;
      EXPECT_FALSE(iplug::SaveAppSettings(file, Chosen(), state));
    });
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(ReadAll(file), text);
  EXPECT_EQ(Names(folder), std::vector<std::string>{"settings.json"});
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
    EXPECT_EQ(state.note, "settings.json is left as it is and choices are not saved");
    EXPECT_FALSE(iplug::SaveAppSettings(file, Chosen(), state));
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
