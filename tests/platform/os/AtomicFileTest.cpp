// Atomic whole-file writes: replace, keep-existing, and failures that leave the target and folder as they were.
#include "platform/os/AtomicFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;

class AtomicFileTest : public testing::Test
{
protected:
  void SetUp() override
  {
    std::string name = fs::temp_directory_path().string() + "/atomic-XXXXXX";
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    mFolder = name;
  }
  void TearDown() override
  {
    std::error_code ignored;
    fs::remove_all(mFolder, ignored);
  }
  static std::string Read(const fs::path& path)
  {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static std::function<bool(int)> Writes(const std::string& text)
  {
    return [text](int fd) { return os::WriteAll(fd, text.data(), text.size()); };
  }
  size_t FolderSize() const { return static_cast<size_t>(std::distance(fs::directory_iterator(mFolder), {})); }

  fs::path mFolder;
};

TEST_F(AtomicFileTest, ReplaceAndKeepExisting)
{
  const fs::path target = mFolder / "file";
  EXPECT_EQ(os::WriteFileAtomically(target, os::AtomicWriteMode::KeepExisting, Writes("first")),
            os::AtomicWriteResult::Written);
  EXPECT_EQ(os::WriteFileAtomically(target, os::AtomicWriteMode::KeepExisting, Writes("second")),
            os::AtomicWriteResult::Exists);
  EXPECT_EQ(Read(target), "first");
  EXPECT_EQ(os::WriteFileAtomically(target, os::AtomicWriteMode::Replace, Writes("third")),
            os::AtomicWriteResult::Written);
  EXPECT_EQ(Read(target), "third");
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(FolderSize(), 1u);
}

TEST_F(AtomicFileTest, FailuresLeaveTargetAndFolderAsTheyWere)
{
  const fs::path target = mFolder / "file";
  ASSERT_EQ(os::WriteFileAtomically(target, os::AtomicWriteMode::Replace, Writes("kept")),
            os::AtomicWriteResult::Written);
  const std::vector<std::pair<const char*, std::function<bool(int)>>> fills = {
    {"fill reports failure",
     [](int fd)
     {
       os::WriteAll(fd, "partial", 7);
       return false;
     }},
    {"fill throws", [](int) -> bool { throw std::runtime_error("no"); }},
    {"write to a closed descriptor", [](int) { return os::WriteAll(-1, "x", 1); }},
  };
  for (const auto& [label, fill] : fills)
  {
    SCOPED_TRACE(label);
    EXPECT_EQ(os::WriteFileAtomically(target, os::AtomicWriteMode::Replace, fill), os::AtomicWriteResult::Failed);
    EXPECT_EQ(Read(target), "kept");
    EXPECT_EQ(FolderSize(), 1u);
  }
  EXPECT_EQ(os::WriteFileAtomically(mFolder / "missing/file", os::AtomicWriteMode::Replace, Writes("x")),
            os::AtomicWriteResult::Failed);
  EXPECT_EQ(os::WriteFileAtomically("", os::AtomicWriteMode::Replace, Writes("x")), os::AtomicWriteResult::Failed);
  EXPECT_EQ(FolderSize(), 1u);
}

// A crash between creating a temporary and moving it leaves the temporary behind; the start-up sweep removes
// exactly those: our own name pattern, regular files, older than the limit, directly in the folder given.
TEST_F(AtomicFileTest, StaleTemporariesAreRemovedAndNothingElse)
{
  const auto age = [](const fs::path& path, int seconds)
  {
    const timespec times[2] = {{time(nullptr) - seconds, 0}, {time(nullptr) - seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
  };
  const fs::path outside = mFolder / "outside";
  fs::create_directories(outside);
  std::ofstream(outside / "precious") << "x";
  const fs::path folder = mFolder / "presets";
  fs::create_directories(folder / "bank");

  struct Case
  {
    const char* name;
    std::function<void(const fs::path&)> make;
    int seconds;
    bool removed;
  };
  const auto file = [](const fs::path& p) { std::ofstream(p) << "partial"; };
  const Case cases[] = {
    {"Pad.tv2p.tmp-123-0", file, 3600, true},
    {"controllers.json.tmp-9-18446744073709551615", file, 61, true},
    {"Fresh.tv2p.tmp-123-1", file, 30, false},
    {"Pad.tv2p", file, 3600, false},
    {".tmp-1-2", file, 3600, false},
    {"Pad.tv2p.tmp-12a-4", file, 3600, false},
    {"Pad.tv2p.tmp-1-", file, 3600, false},
    {"Pad.tv2p.tmp--1", file, 3600, false},
    {"Pad.tv2p.tmp-1-2.bak", file, 3600, false},
    {"settings.json.Ab12Cd", file, 3600, false},
    {"Link.tv2p.tmp-1-2", [&](const fs::path& p) { fs::create_symlink(outside / "precious", p); }, 3600, false},
    {"Dir.tv2p.tmp-1-2", [](const fs::path& p) { fs::create_directory(p); }, 3600, false},
    {"Fifo.tv2p.tmp-1-2", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, 3600, false},
    {"bank/Deep.tv2p.tmp-1-2", file, 3600, false},
  };
  for (const Case& c : cases)
  {
    c.make(folder / c.name);
    age(folder / c.name, c.seconds);
  }
  EXPECT_EQ(os::RemoveStaleTemporaries(folder), 2);
  for (const Case& c : cases)
    EXPECT_NE(fs::exists(fs::symlink_status(folder / c.name)), c.removed) << c.name;
  EXPECT_EQ(Read(outside / "precious"), "x");

  // A folder reached through a link is not entered; a missing one is no error.
  const fs::path old = outside / "Old.tv2p.tmp-1-2";
  file(old);
  age(old, 3600);
  fs::create_directory_symlink(outside, mFolder / "linked");
  EXPECT_EQ(os::RemoveStaleTemporaries(mFolder / "linked"), 0);
  EXPECT_TRUE(fs::exists(old));
  EXPECT_EQ(os::RemoveStaleTemporaries(mFolder / "missing"), 0);

  // What the writer itself names is what the sweep recognises.
  const std::string next = "t.tmp-" + std::to_string(getpid()) + "-" + std::to_string(os::PeekTemporaryNumber());
  EXPECT_TRUE(os::IsAtomicTemporaryName(next));
}
}  // namespace
