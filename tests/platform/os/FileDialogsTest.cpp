// File dialogs through a fake zenity or kdialog on PATH: the argument vectors they get, and the answers they give.
#include "platform/os/FileDialogs.h"
#include "tests/platform/os/FakeZenity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace
{
// Collects callback results from dialog threads; the state is shared with the callbacks, which may still be
// unwinding when the test has seen their answers.
class Answers
{
public:
  // The lambda holds its own shared_ptr to the state, so it stays valid even if the Answers object
  // is gone before the dialog thread finishes. The path is copied into a string during the call,
  // and a null path is stored as nullopt.
  os::FileDialogCallback callback()
  {
    return [state = mState](const char* path)
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      state->answers.push_back(path != nullptr ? std::optional<std::string>(path) : std::nullopt);
      state->changed.notify_all();
    };
  }
  // Waits at most ten seconds and returns a copy of what has arrived. After a timeout that can be
  // fewer than count, so callers check the size before they index.
  std::vector<std::optional<std::string>> waitFor(std::size_t count)
  {
    std::unique_lock<std::mutex> lock(mState->mutex);
    mState->changed.wait_for(lock, std::chrono::seconds(10), [&] { return mState->answers.size() >= count; });
    return mState->answers;
  }

private:
  // mutex guards answers, which dialog threads fill while the test thread reads.
  struct State
  {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::optional<std::string>> answers;
  };
  std::shared_ptr<State> mState = std::make_shared<State>();
};

// Holds spaces, both kinds of quotes, a command substitution and a semicolon: a shell that parsed
// it would split the name or run parts of it.
std::string AwkwardFolder()
{
  return std::filesystem::temp_directory_path().string() + "/My Presets/it's \"odd\" $(touch pwned); rm -rf x";
}

// Compares whole arguments, so an option that was split or had text added does not match.
bool Contains(const std::vector<std::string>& args, const std::string& wanted)
{
  return std::find(args.begin(), args.end(), wanted) != args.end();
}
}  // namespace

TEST(FileDialogs, ZenityGetsFiltersTitleAndDefaultNameAsSeparateArguments)
{
  // Must exist before a dialog opens, since it is what puts the fake on PATH. No reply is set
  // here, so the fake exits with 1 as if cancelled, and just the number of answers is checked.
  FakeZenity zenity;
  Answers answers;
  os::openAudioFileDialog(answers.callback());
  os::exportWavFileDialog(answers.callback());
  ASSERT_EQ(answers.waitFor(2).size(), 2u);
  auto runs = zenity.waitForRuns(2);
  ASSERT_EQ(runs.size(), 2u);
  // Runs are unordered: tell them apart by the save flag.
  if (Contains(runs[0], "--save"))
    std::swap(runs[0], runs[1]);
  EXPECT_EQ(runs[0], (std::vector<std::string>{"--file-selection", "--title=Open Audio File",
                                               "--file-filter=Audio Files | *.wav *.mp3 *.flac *.aif *.aiff *.ogg",
                                               "--file-filter=All Files | *"}));
  EXPECT_EQ(runs[1], (std::vector<std::string>{"--file-selection", "--title=Export WAV", "--save",
                                               "--file-filter=WAV Audio | *.wav", "--filename=tessaloom-export.wav"}));
}

TEST(FileDialogs, PresetSaveOpensInAnAwkwardlyNamedFolderWithItsNameIntact)
{
  FakeZenity zenity;
  const std::string folder = AwkwardFolder();
  // The folder has to exist, because a missing one is left out of the file name argument, as the
  // next test shows.
  std::filesystem::create_directories(folder);
  Answers answers;
  os::savePresetFileDialog(answers.callback(), folder);
  answers.waitFor(1);
  const auto runs = zenity.waitForRuns(1);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_TRUE(Contains(runs[0], "--filename=" + folder + "/Untitled.tessapreset"));
  EXPECT_TRUE(Contains(runs[0], "--file-filter=Tessaloom Presets | *.tessapreset"));
  std::filesystem::remove_all(std::filesystem::temp_directory_path() / "My Presets");
}

TEST(FileDialogs, PresetSaveWithAMissingFolderOpensInTheDefaultPlace)
{
  FakeZenity zenity;
  Answers answers;
  os::savePresetFileDialog(answers.callback(), "/no/such/folder");
  answers.waitFor(1);
  const auto runs = zenity.waitForRuns(1);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_TRUE(Contains(runs[0], "--filename=Untitled.tessapreset"));
}

TEST(FileDialogs, KdialogIsUsedWithoutZenity)
{
  // PATH now holds a kdialog and no zenity, so the dialog code has to take its second choice.
  FakeZenity kdialog("kdialog");
  EnvGuard env;
  // With no folder given, the kdialog call is expected to start in HOME, so a fixed value makes
  // the argument predictable.
  env.Set("HOME", "/home/someone");
  Answers answers;
  os::openPresetFileDialog(answers.callback());
  answers.waitFor(1);
  const auto runs = kdialog.waitForRuns(1);
  ASSERT_EQ(runs.size(), 1u);
  // kdialog takes all filters as one argument: patterns, a bar and a label, with a newline between
  // filters.
  EXPECT_EQ(runs[0], (std::vector<std::string>{"--title", "Open Preset", "--getopenfilename", "/home/someone",
                                               "*.tessapreset *.tv2p|Tessaloom Presets\n*|All Files"}));
}

TEST(FileDialogs, AnswersReachTheCallbackOnceWithThePathWhole)
{
  struct Case
  {
    std::string reply;
    int status;
    std::optional<std::string> expected;
  };
  const std::string awkward = "/tmp/a b/it's \"x\" $(y); z \xC3\xA9.wav";
  // An answer counts when the status is 0 and the output is one non-empty line, with or without
  // its newline. The last case prints 70001 bytes and expects no path, so overlong output is
  // refused rather than cut.
  const std::vector<Case> cases = {
    {awkward + "\n", 0, awkward},
    {"/tmp/no-newline.wav", 0, "/tmp/no-newline.wav"},
    {"", 1, std::nullopt},  // cancelled
    {"/tmp/x.wav\n", 1, std::nullopt},  // a failing helper's output is not an answer
    {"\n", 0, std::nullopt},  // nothing chosen
    {"/tmp/a\n/tmp/b\n", 0, std::nullopt},  // two lines are not one path
    {std::string(70000, 'a') + "\n", 0, std::nullopt},
  };
  for (const Case& c : cases)
  {
    // A new fake for each case, so the reply, the recorded runs and PATH are back to their start
    // before the next one.
    FakeZenity zenity;
    zenity.setReply(c.reply, c.status);
    Answers answers;
    os::openAudioFileDialog(answers.callback());
    const auto got = answers.waitFor(1);
    ASSERT_EQ(got.size(), 1u) << c.reply.substr(0, 40);
    EXPECT_EQ(got[0], c.expected) << c.reply.substr(0, 40);
  }
}

TEST(FileDialogs, WithoutAHelperTheDialogCallsBackWithNothing)
{
  EnvGuard env;
  const std::string empty = std::filesystem::temp_directory_path().string() + "/no-helpers";
  std::filesystem::create_directories(empty);
  // PATH points to a folder without programs, so neither helper can be found even on a machine
  // that has them installed.
  env.Set("PATH", empty.c_str());
  EXPECT_FALSE(os::FileDialogHelperAvailable());
  Answers answers;
  os::openAudioFileDialog(answers.callback());
  // The callback must still be called once, with null; a caller waiting for its answer would
  // otherwise wait for ever.
  const auto got = answers.waitFor(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], std::nullopt);
}

TEST(FileDialogs, TwoDialogsAtOnceAnswerIndependently)
{
  FakeZenity zenity;
  zenity.setReply("/tmp/chosen.wav\n", 0);
  // Each helper sleeps 0.2 seconds before it answers, so that the second dialog opens while the
  // first is still waiting.
  zenity.setDelay("0.2");
  Answers answers;
  os::openAudioFileDialog(answers.callback());
  os::openAudioFileDialog(answers.callback());
  const auto got = answers.waitFor(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], "/tmp/chosen.wav");
  EXPECT_EQ(got[1], "/tmp/chosen.wav");
  EXPECT_EQ(zenity.waitForRuns(2).size(), 2u);
}
