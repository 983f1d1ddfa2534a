// Test helper: a fake xdg-open first on PATH that writes the argument vector it was given, one NUL-ended argument
// after another, into a file the test reads back.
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

class FakeXdgOpen
{
public:
  FakeXdgOpen()
  {
    std::string base = std::filesystem::temp_directory_path().string() + "/fake-opener-XXXXXX";
    if (mkdtemp(base.data()) == nullptr)
      std::abort();
    mFolder = base;
    mRecord = mFolder + "/argv";
    const std::string script = mFolder + "/xdg-open";
    std::ofstream(script) << "#!/bin/sh\n"
                             "for a in \"$0\" \"$@\"; do printf '%s\\0' \"$a\"; done > \"$FAKE_OPENER_RECORD.part\"\n"
                             "/bin/mv \"$FAKE_OPENER_RECORD.part\" \"$FAKE_OPENER_RECORD\"\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    // This folder alone: a real opener on the machine is never reached.
    mEnv.Set("PATH", mFolder.c_str());
    mEnv.Set("FAKE_OPENER_RECORD", mRecord.c_str());
  }
  ~FakeXdgOpen()
  {
    std::error_code ignored;
    std::filesystem::remove_all(mFolder, ignored);
  }

  const std::string& folder() const { return mFolder; }

  // The recorded arguments after argv[0]; empty when the opener did not run within the time limit.
  std::vector<std::string> waitForArguments(std::chrono::milliseconds limit = std::chrono::seconds(10)) const
  {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!std::filesystem::exists(mRecord) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return TessaloomTest::ReadRecordedArguments(mRecord);
  }

  // True when no opener ran within the (short) time limit.
  bool stayedSilent(std::chrono::milliseconds limit = std::chrono::milliseconds(300)) const
  {
    std::this_thread::sleep_for(limit);
    return !std::filesystem::exists(mRecord);
  }

private:
  std::string mFolder;
  std::string mRecord;
  EnvGuard mEnv;
};
