// The per-user instance lock: first and second holders, the published window, and where the lock lives.
#include "platform/os/SingleInstance.h"

#include "tests/platform/os/EnvGuard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace
{
namespace fs = std::filesystem;
using Status = os::SingleInstance::Status;

// Checks that one SingleInstance per name holds the lock, that its window number can be read by a
// later one, and where the lock file is placed. The first holder publishes and the second reads;
// the lock is free again once the holder is destroyed. Folder choice follows the environment,
// which the later tests change through EnvGuard.
TEST(SingleInstance, SecondHolderDefersUntilTheFirstEnds)
{
  {
    os::SingleInstance first("LockTest");
    ASSERT_EQ(first.status(), Status::First);
    EXPECT_EQ(first.lockFile(), fs::path(std::getenv("XDG_RUNTIME_DIR")) / "LockTest.lock");
    // Both objects live in one process, so the lock has to conflict between objects and not just
    // between processes.
    os::SingleInstance second("LockTest");
    EXPECT_EQ(second.status(), Status::AlreadyRunning);
    EXPECT_FALSE(second.publishWindow(7));
    EXPECT_TRUE(first.publishWindow(0x2a00001));
    EXPECT_EQ(second.publishedWindow(), 0x2a00001ul);
    // A shorter number after a longer one: leftover digits in the file would make the value read
    // back wrong.
    EXPECT_TRUE(first.publishWindow(12));
    EXPECT_EQ(second.publishedWindow(), 12ul);
  }
  os::SingleInstance again("LockTest");
  EXPECT_EQ(again.status(), Status::First);
}

TEST(SingleInstance, GarbageInTheLockFileNamesNoWindow)
{
  const fs::path file = fs::path(std::getenv("XDG_RUNTIME_DIR")) / "GarbageTest.lock";
  // Covers no digits, trailing letters, zero, a number too large for the type and a negative one.
  for (const char* text : {"", "abc", "12abc", "0", "99999999999999999999999999", "-5"})
  {
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the reader opens it.
    std::ofstream(file, std::ios::trunc) << text;
    os::SingleInstance reader("GarbageTest");
    EXPECT_EQ(reader.publishedWindow(), std::nullopt) << text;
  }
}

TEST(SingleInstance, ARuntimeFolderOthersCanEnterIsNotUsed)
{
  EnvGuard env;
  const fs::path open = fs::path(std::getenv("TMPDIR")) / "open-runtime";
  fs::create_directories(open);
  // Opened to everyone, so the lock must move to the state folder although XDG_RUNTIME_DIR is set.
  fs::permissions(open, fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all);
  env.Set("XDG_RUNTIME_DIR", open.c_str());
  os::SingleInstance lock("OpenTest");
  EXPECT_EQ(lock.status(), Status::First);
  EXPECT_EQ(lock.lockFile(), fs::path(std::getenv("XDG_STATE_HOME")) / "Kelvaro" / "OpenTest" / "OpenTest.lock");
}

TEST(SingleInstance, NoFolderAtAllMeansNoCheck)
{
  EnvGuard env;
  env.Set("XDG_RUNTIME_DIR", nullptr);
  env.Set("XDG_STATE_HOME", nullptr);
  env.Set("HOME", nullptr);
  // With no place for a lock file the status is Unavailable, which differs from AlreadyRunning, so
  // a caller can tell the two apart.
  os::SingleInstance lock("NoFolderTest");
  EXPECT_EQ(lock.status(), Status::Unavailable);
  EXPECT_FALSE(lock.publishWindow(5));
}
}  // namespace
