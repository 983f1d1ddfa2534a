// Atomic whole-file writes: replace, keep-existing, and failures that leave the target and folder as they were.
#include "platform/os/AtomicFile.h"
#include "tests/ExitedProcess.h"
#include "tests/FileSizeLimit.h"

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

// What is written over an existing file keeps that file's permission bits, whatever the writer or the mode; a new
// file is private (0600), and a new copy has its original's bits.
TEST_F(AtomicFileTest, AFileWrittenOverKeepsItsModeAndANewOneIsPrivate)
{
  const auto modeOf = [](const fs::path& path)
  {
    struct stat info
    {
    };
    return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 07777u;
  };
  const fs::path source = mFolder / "source";
  ASSERT_EQ(os::WriteFileAtomically(source, os::AtomicWriteMode::Replace, Writes("source")),
            os::AtomicWriteResult::Written);
  EXPECT_EQ(modeOf(source), 0600u);
  const struct
  {
    const char* writer;
    std::function<os::AtomicWriteResult(const fs::path&)> write;
  } writers[] = {
    {"write", [&](const fs::path& target)
     { return os::WriteFileAtomically(target, os::AtomicWriteMode::Replace, Writes("new")); }},
    {"copy",
     [&](const fs::path& target) { return os::CopyFileAtomically(source, target, os::AtomicWriteMode::Replace); }},
  };
  // Shared with the group or everyone, read-only, executable: each as the user set it.
  for (const mode_t mode : {0644u, 0640u, 0664u, 0444u, 0604u, 0700u, 0755u})
    for (const auto& w : writers)
    {
      SCOPED_TRACE(std::string(w.writer) + " over " + std::to_string(mode));
      const fs::path target = mFolder / "target";
      ASSERT_EQ(os::WriteFileAtomically(target, os::AtomicWriteMode::Replace, Writes("old")),
                os::AtomicWriteResult::Written);
      ASSERT_EQ(chmod(target.c_str(), mode), 0);
      EXPECT_EQ(w.write(target), os::AtomicWriteResult::Written);
      EXPECT_NE(Read(target), "old");
      EXPECT_EQ(modeOf(target), mode);
      fs::remove(target);
      EXPECT_EQ(FolderSize(), 1u);
    }

  // A new copy is readable by whom the original is.
  for (const mode_t mode : {0600u, 0644u, 0440u})
  {
    SCOPED_TRACE(mode);
    ASSERT_EQ(chmod(source.c_str(), mode), 0);
    const fs::path copy = mFolder / "copy";
    EXPECT_EQ(os::CopyFileAtomically(source, copy, os::AtomicWriteMode::KeepExisting), os::AtomicWriteResult::Written);
    EXPECT_EQ(modeOf(copy), mode);
    fs::remove(copy);
  }
  ASSERT_EQ(chmod(source.c_str(), 0644), 0);
  const fs::path fresh = mFolder / "fresh";
  EXPECT_EQ(os::WriteFileAtomically(fresh, os::AtomicWriteMode::Replace, Writes("new")),
            os::AtomicWriteResult::Written);
  EXPECT_EQ(modeOf(fresh), 0600u);
}

// Past the file-size limit a write fails with EFBIG rather than ending the process: the target stays as it was, no
// temporary is left, and errno says why for the caller's message.
TEST_F(AtomicFileTest, AWritePastTheFileSizeLimitFailsWithEfbigAndLeavesNothing)
{
  const fs::path target = mFolder / "target";
  const fs::path source = mFolder / "source";
  const std::string big(64 * 1024, 'x');
  ASSERT_EQ(os::WriteFileAtomically(target, os::AtomicWriteMode::Replace, Writes("kept")),
            os::AtomicWriteResult::Written);
  ASSERT_EQ(os::WriteFileAtomically(source, os::AtomicWriteMode::Replace, Writes(big)), os::AtomicWriteResult::Written);
  FileSizeLimit limit(4096);
  ASSERT_TRUE(limit.Applied());
  errno = 0;
  EXPECT_EQ(os::WriteFileAtomically(target, os::AtomicWriteMode::Replace, Writes(big)), os::AtomicWriteResult::Failed);
  EXPECT_EQ(errno, EFBIG);
  errno = 0;
  EXPECT_EQ(os::CopyFileAtomically(source, mFolder / "copy", os::AtomicWriteMode::KeepExisting),
            os::AtomicWriteResult::Failed);
  EXPECT_EQ(errno, EFBIG);
  // What fits is written as ever.
  EXPECT_EQ(os::WriteFileAtomically(mFolder / "small", os::AtomicWriteMode::Replace, Writes("small")),
            os::AtomicWriteResult::Written);
  limit.Lift();
  EXPECT_EQ(Read(target), "kept");
  EXPECT_EQ(FolderSize(), 3u);
}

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

// A crash between creating a temporary and moving it leaves the temporary behind; the start-up sweep removes
// exactly those of our own files, old enough, whose writing process has ended, regular, in the folder or its
// subfolders down to the depth given, reached through no link. One table of names and whether each survives.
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
    std::string name;
    Kind kind;
    int seconds;
    bool survives;
  };
  // Temporaries carry the id of the process that wrote them: here one that has ended, or this one.
  const std::string gone = ExitedProcessIdText();
  const std::string running = std::to_string(getpid());
  const auto of = [](std::string name, const std::string& pid)
  {
    name.replace(name.find("<pid>"), 5, pid);
    return name;
  };
  const Case cases[] = {
    // Ours, stale: the writer's names, and those of earlier versions for our files only.
    {of(".Pad.tv2p.tessaloom-save-<pid>-0", gone), Kind::File, 3600, false},
    {of(".controllers.json.tessaloom-save-<pid>-18446744073709551615", gone), Kind::File, 61, false},
    {of(".settings.json.tessaloom-save-<pid>-2", gone), Kind::File, 3600, false},
    {of("User/.Lead.tv2p.tessaloom-save-<pid>-2", gone), Kind::File, 3600, false},
    {of("User/Keys/.Rhodes.tv2p.tessaloom-save-<pid>-3", gone), Kind::File, 3600, false},
    {of("Pad.tv2p.tmp-<pid>-0", gone), Kind::File, 3600, false},
    {of("controllers.json.tmp-<pid>-3", gone), Kind::File, 3600, false},
    {of("settings.json.tmp-<pid>-2", gone), Kind::File, 3600, false},
    // Ids no process can have (process groups for kill(), or beyond any id) name no running writer.
    {".Zero.tv2p.tessaloom-save-0-1", Kind::File, 3600, false},
    {".Huge.tv2p.tessaloom-save-99999999999999999999-1", Kind::File, 3600, false},
    // Ours, but young: a save may be writing it right now.
    {of(".Fresh.tv2p.tessaloom-save-<pid>-5", gone), Kind::File, 30, true},
    {of("Fresh.tv2p.tmp-<pid>-5", gone), Kind::File, 30, true},
    // Ours, old, but its process still runs: a stopped or stalled save may finish yet.
    {of(".Slow.tv2p.tessaloom-save-<pid>-6", running), Kind::File, 3600, true},
    {of("Slow.tv2p.tmp-<pid>-6", running), Kind::File, 3600, true},
    // Ours, below the depth swept.
    {of("User/Keys/Deeper/.Deep.tv2p.tessaloom-save-<pid>-4", gone), Kind::File, 3600, true},
    // The user's look-alikes.
    {"notes.tmp-2024-12", Kind::File, 3600, true},
    {"My settings backup.tmp-2025-01", Kind::File, 3600, true},
    {of("User/draft.txt.tmp-<pid>-2", gone), Kind::File, 3600, true},
    {of(".notes.txt.tessaloom-save-<pid>-2", gone), Kind::File, 3600, true},
    {of("Pad.tv2p.tessaloom-save-<pid>-2", gone), Kind::File, 3600, true},
    {of(".tv2p.tessaloom-save-<pid>-2", gone), Kind::File, 3600, true},
    {of(".Pad.tv2p.tessaloom-save-<pid>-2.bak", gone), Kind::File, 3600, true},
    {of(".tmp-<pid>-2", gone), Kind::File, 3600, true},
    {"Pad.tv2p.tmp-12a-4", Kind::File, 3600, true},
    {of("Pad.tv2p.tmp-<pid>-", gone), Kind::File, 3600, true},
    {of("Pad.tv2p.tmp--<pid>", gone), Kind::File, 3600, true},
    {of("Pad.tv2p.tmp-<pid>-2.bak", gone), Kind::File, 3600, true},
    {"Pad.tv2p", Kind::File, 3600, true},
    {"settings.json.Ab12Cd", Kind::File, 3600, true},
    // Our names on what is not a regular file.
    {of(".Link.tv2p.tessaloom-save-<pid>-2", gone), Kind::Link, 3600, true},
    {of("Link.tv2p.tmp-<pid>-2", gone), Kind::Link, 3600, true},
    {of(".Dir.tv2p.tessaloom-save-<pid>-2", gone), Kind::Folder, 3600, true},
    {of("Fifo.tv2p.tmp-<pid>-2", gone), Kind::Fifo, 3600, true},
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

  EXPECT_EQ(os::RemoveStaleTemporaries(root, ours, 2), 10);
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
