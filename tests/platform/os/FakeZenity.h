// Test helper: a fake zenity (or kdialog) first on PATH that records its argument vector, one NUL-ended argument
// after another, in a file per run, then prints a reply file's bytes and exits with a chosen status.
#pragma once

#include "tests/platform/os/EnvGuard.h"
#include "tests/platform/os/RecordedArguments.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

class FakeZenity
{
public:
  // name: "zenity" or "kdialog". PATH holds this folder alone, so a real helper of either name installed on the
  // machine is never found; the script names the few tools it runs by their full paths.
  explicit FakeZenity(const char* name = "zenity")
  {
    std::string base = std::filesystem::temp_directory_path().string() + "/fake-dialog-XXXXXX";
    if (mkdtemp(base.data()) == nullptr)
      std::abort();
    mFolder = base;
    mBin = mFolder + "/bin";
    mRuns = mFolder + "/runs";
    std::filesystem::create_directories(mBin);
    std::filesystem::create_directories(mRuns);
    mReply = mFolder + "/reply";
    setReply("", 1);
    const std::string script = mBin + "/" + name;
    std::ofstream(script) << "#!/bin/sh\n"
                             "for a in \"$0\" \"$@\"; do printf '%s\\0' \"$a\"; done > \"$FAKE_DIALOG_RUNS/.$$\"\n"
                             "/bin/mv \"$FAKE_DIALOG_RUNS/.$$\" \"$FAKE_DIALOG_RUNS/argv.$$\"\n"
                             "if [ -n \"$FAKE_DIALOG_DELAY\" ]; then /bin/sleep \"$FAKE_DIALOG_DELAY\"; fi\n"
                             "/bin/cat \"$FAKE_DIALOG_REPLY\"\n"
                             "exit \"$(/bin/cat \"$FAKE_DIALOG_REPLY.status\")\"\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    mEnv.Set("PATH", mBin.c_str());
    mEnv.Set("FAKE_DIALOG_RUNS", mRuns.c_str());
    mEnv.Set("FAKE_DIALOG_REPLY", mReply.c_str());
    mEnv.Set("FAKE_DIALOG_DELAY", "");
  }
  ~FakeZenity()
  {
    std::error_code ignored;
    std::filesystem::remove_all(mFolder, ignored);
  }

  // What the helper prints (a path and a newline, as zenity does) and its exit status (0 chosen, 1 cancelled).
  void setReply(const std::string& text, int status)
  {
    std::ofstream(mReply, std::ios::binary) << text;
    std::ofstream(mReply + ".status") << status;
  }
  void setDelay(const char* seconds) { mEnv.Set("FAKE_DIALOG_DELAY", seconds); }

  // The argument vectors recorded so far (argv[0] dropped), waiting up to limit for at least count of them.
  std::vector<std::vector<std::string>> waitForRuns(std::size_t count,
                                                    std::chrono::milliseconds limit = std::chrono::seconds(10)) const
  {
    const auto end = std::chrono::steady_clock::now() + limit;
    std::vector<std::vector<std::string>> runs;
    for (;;)
    {
      runs.clear();
      for (const auto& entry : std::filesystem::directory_iterator(mRuns))
        if (entry.path().filename().string().rfind("argv.", 0) == 0)
          runs.push_back(TessaloomTest::ReadRecordedArguments(entry.path()));
      if (runs.size() >= count || std::chrono::steady_clock::now() >= end)
        return runs;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

private:
  std::string mFolder;
  std::string mBin;
  std::string mRuns;
  std::string mReply;
  EnvGuard mEnv;
};
