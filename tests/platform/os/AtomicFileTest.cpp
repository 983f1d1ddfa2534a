// Atomic whole-file writes: replace, keep-existing, and failures that leave the target and folder as they were.
#include "platform/os/AtomicFile.h"

#include <gtest/gtest.h>

#include <cerrno>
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
// exactly those of our own files, old enough, regular, in the folder or its subfolders down to the depth given,
// reached through no link. One table of names and whether each survives.
// The copy spans several reads, keeps or replaces a taken target as asked, and a source that cannot be opened
// fails with errno telling why and leaves nothing behind.
TEST_F(AtomicFileTest, CopyIsWholeOrAbsent)
{
  std::string text(200 * 1024 + 7, '\0');
  for (size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<char>(i * 131 + i / 251);
  const fs::path source = mFolder / "source";
  ASSERT_EQ(os::WriteFileAtomically(source, os::AtomicWriteMode::Replace, Writes(text)),
            os::AtomicWriteResult::Written);
  const fs::path copy = mFolder / "copy";
  EXPECT_EQ(os::CopyFileAtomically(source, copy, os::AtomicWriteMode::KeepExisting), os::AtomicWriteResult::Written);
  EXPECT_TRUE(Read(copy) == text);

  ASSERT_EQ(os::WriteFileAtomically(copy, os::AtomicWriteMode::Replace, Writes("kept")),
            os::AtomicWriteResult::Written);
  EXPECT_EQ(os::CopyFileAtomically(source, copy, os::AtomicWriteMode::KeepExisting), os::AtomicWriteResult::Exists);
  EXPECT_EQ(Read(copy), "kept");
  EXPECT_EQ(os::CopyFileAtomically(source, copy, os::AtomicWriteMode::Replace), os::AtomicWriteResult::Written);
  EXPECT_TRUE(Read(copy) == text);

  errno = 0;
  EXPECT_EQ(os::CopyFileAtomically(mFolder / "missing", mFolder / "none", os::AtomicWriteMode::KeepExisting),
            os::AtomicWriteResult::Failed);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(FolderSize(), 2u);
}

TEST_F(AtomicFileTest, SweepRemovesOnlyStaleTemporariesOfOurFiles)
{
  const auto age = [](const fs::path& path, int seconds)
  {
    const timespec times[2] = {{time(nullptr) - seconds, 0}, {time(nullptr) - seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
  };
  const fs::path outside = mFolder / "outside";
  fs::create_directories(outside);
  std::ofstream(outside / "precious") << "x";
  const fs::path outsideTemporary = outside / ".Old.tv2p.tessaloom-save-1-2";
  std::ofstream(outsideTemporary) << "x";
  age(outsideTemporary, 3600);
  const fs::path root = mFolder / "presets";
  fs::create_directories(root / "User/Keys/Deeper");

  enum class Kind
  {
    File,
    Link,
    Folder,
    Fifo,
    FolderLink,
  };
  struct Case
  {
    const char* name;
    Kind kind;
    int seconds;
    bool survives;
  };
  const Case cases[] = {
    // Ours, stale: the writer's names, and those of earlier versions for our files only.
    {".Pad.tv2p.tessaloom-save-123-0", Kind::File, 3600, false},
    {".controllers.json.tessaloom-save-9-18446744073709551615", Kind::File, 61, false},
    {".settings.json.tessaloom-save-1-2", Kind::File, 3600, false},
    {"User/.Lead.tv2p.tessaloom-save-1-2", Kind::File, 3600, false},
    {"User/Keys/.Rhodes.tv2p.tessaloom-save-1-3", Kind::File, 3600, false},
    {"Pad.tv2p.tmp-123-0", Kind::File, 3600, false},
    {"controllers.json.tmp-41-3", Kind::File, 3600, false},
    {"settings.json.tmp-1-2", Kind::File, 3600, false},
    // Ours, but young: a save may be writing it right now.
    {".Fresh.tv2p.tessaloom-save-1-5", Kind::File, 30, true},
    {"Fresh.tv2p.tmp-1-5", Kind::File, 30, true},
    // Ours, below the depth swept.
    {"User/Keys/Deeper/.Deep.tv2p.tessaloom-save-1-4", Kind::File, 3600, true},
    // The user's look-alikes.
    {"notes.tmp-2024-12", Kind::File, 3600, true},
    {"My settings backup.tmp-2025-01", Kind::File, 3600, true},
    {"User/draft.txt.tmp-1-2", Kind::File, 3600, true},
    {".notes.txt.tessaloom-save-1-2", Kind::File, 3600, true},
    {"Pad.tv2p.tessaloom-save-1-2", Kind::File, 3600, true},
    {".tv2p.tessaloom-save-1-2", Kind::File, 3600, true},
    {".Pad.tv2p.tessaloom-save-1-2.bak", Kind::File, 3600, true},
    {".tmp-1-2", Kind::File, 3600, true},
    {"Pad.tv2p.tmp-12a-4", Kind::File, 3600, true},
    {"Pad.tv2p.tmp-1-", Kind::File, 3600, true},
    {"Pad.tv2p.tmp--1", Kind::File, 3600, true},
    {"Pad.tv2p.tmp-1-2.bak", Kind::File, 3600, true},
    {"Pad.tv2p", Kind::File, 3600, true},
    {"settings.json.Ab12Cd", Kind::File, 3600, true},
    // Our names on what is not a regular file.
    {".Link.tv2p.tessaloom-save-1-2", Kind::Link, 3600, true},
    {"Link.tv2p.tmp-1-2", Kind::Link, 3600, true},
    {".Dir.tv2p.tessaloom-save-1-2", Kind::Folder, 3600, true},
    {"Fifo.tv2p.tmp-1-2", Kind::Fifo, 3600, true},
    // A linked bank folder is not entered.
    {"User/Linked", Kind::FolderLink, 3600, true},
  };
  for (const Case& c : cases)
  {
    const fs::path path = root / c.name;
    switch (c.kind)
    {
      case Kind::File: std::ofstream(path) << "partial"; break;
      case Kind::Link: fs::create_symlink(outside / "precious", path); break;
      case Kind::Folder: fs::create_directory(path); break;
      case Kind::Fifo: ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); break;
      case Kind::FolderLink: fs::create_directory_symlink(outside, path); break;
    }
    age(path, c.seconds);
  }
  const auto ours = [](const std::string& target)
  {
    return target == "controllers.json" || target == "settings.json" ||
           (target.size() > 5 && target.ends_with(".tv2p"));
  };

  // A root that is itself a link is not entered either, nor is a missing one an error.
  fs::create_directory_symlink(root, mFolder / "linked-root");
  EXPECT_EQ(os::RemoveStaleTemporaries(mFolder / "linked-root", ours, 2), 0);
  EXPECT_EQ(os::RemoveStaleTemporaries(mFolder / "missing", ours, 2), 0);

  EXPECT_EQ(os::RemoveStaleTemporaries(root, ours, 2), 8);
  for (const Case& c : cases)
    EXPECT_EQ(fs::exists(fs::symlink_status(root / c.name)), c.survives) << c.name;
  EXPECT_EQ(Read(outside / "precious"), "x");
  EXPECT_TRUE(fs::exists(outsideTemporary));

  // What the writer itself names is what the sweep recognises.
  const fs::path next = os::AtomicTemporaryPath(root / "Pad.tv2p", getpid(), os::PeekTemporaryNumber());
  EXPECT_EQ(next.parent_path(), root);
  EXPECT_EQ(os::AtomicTemporaryTarget(next.filename().string()), "Pad.tv2p");
}
}  // namespace
