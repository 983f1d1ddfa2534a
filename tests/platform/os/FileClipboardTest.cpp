// The file clipboard under a private X server, read back with xclip, and the private temporary files it offers.
#include "platform/os/FileClipboard.h"
#include "platform/os/TemporaryFiles.h"
#include "tests/CommandOutput.h"
#include "tests/PrivateXServerSuite.h"
#include "tests/WaitUntil.h"
#include "tests/platform/os/EnvGuard.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
// Checks the temporary files behind a file copy and the clipboard that offers them. The helpers
// here make a held file with known content and read permission bits. The TemporaryFiles tests
// cover private folders, exclusive names and the sweep of files nobody holds. The FileClipboard
// tests then hand such files to OfferFile and follow them until they are deleted, with xclip
// reading the selection from outside. The tests expect the runtime and temporary folder variables
// to be set in the environment.
bool HaveXclip() { return std::system("command -v xclip >/dev/null 2>&1") == 0; }

// Returns a default-made file when the private folder is refused, so callers check fd before they
// use the result.
os::HeldTemporaryFile MakeFile(const std::string& content)
{
  const auto folder = os::PrivateTemporaryFolder("clipboard-test");
  if (!folder)
    return {};
  os::HeldTemporaryFile file = os::CreateHeldTemporaryFile(*folder, "tsl", ".wav");
  if (file.fd >= 0) [[maybe_unused]]
    const ssize_t written = write(file.fd, content.data(), content.size());
  return file;
}

// Uses lstat, so a symbolic link reports its own mode and not that of its target. The mask drops
// the file type bits: a regular file with st_mode 0100600 gives 0600.
mode_t ModeOf(const fs::path& path)
{
  struct stat st
  {
  };
  lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}
}  // namespace

TEST(FileUri, PercentEncodesEverythingButUnreservedBytesAndSlashes)
{
  EXPECT_EQ(os::FileUri("/tmp/a b/x%y#z.wav"), "file:///tmp/a%20b/x%25y%23z.wav");
  // Bytes are encoded one by one, not as characters: the two bytes of the accented letter become
  // %C3%A9, and the newline becomes %0A.
  EXPECT_EQ(os::FileUri("/t/\xC3\xA9\n.wav"), "file:///t/%C3%A9%0A.wav");
  EXPECT_EQ(os::FileUri("/A-z_0.9~/"), "file:///A-z_0.9~/");
}

TEST(TemporaryFiles, FolderIsPrivateAndFilesAreExclusiveAndHeld)
{
  const auto folder = os::PrivateTemporaryFolder("private-test");
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->parent_path(), fs::path(std::getenv("XDG_RUNTIME_DIR")));
  EXPECT_EQ(ModeOf(*folder), 0700u);

  os::HeldTemporaryFile a = os::CreateHeldTemporaryFile(*folder, "tsl", ".wav");
  // Same folder, prefix and ending as the first file, so the names can differ only in the part
  // between them.
  os::HeldTemporaryFile b = os::CreateHeldTemporaryFile(*folder, "tsl", ".wav");
  ASSERT_GE(a.fd, 0);
  ASSERT_GE(b.fd, 0);
  EXPECT_NE(a.path, b.path);
  EXPECT_EQ(ModeOf(a.path), 0600u);
  const std::string name = a.path.filename().string();
  EXPECT_EQ(name.substr(0, 3), "tsl");
  // Three bytes of prefix, six that make the name unique and four of ending, 13 in all.
  EXPECT_EQ(name.size(), 3u + 6u + 4u);
  EXPECT_EQ(name.substr(name.size() - 4), ".wav");

  // A file whose holder ended (closed without removing it, as a crash leaves it) goes; a held one stays; other
  // names are left alone.
  const fs::path orphan = b.path;
  // Closing the descriptor directly ends the hold but leaves the file on disk, while a.fd stays
  // open and keeps its file held through the sweep.
  close(b.fd);
  std::ofstream(*folder / "unrelated.txt") << "keep";
  os::SweepUnheldFiles(*folder, "tsl", ".wav");
  EXPECT_FALSE(fs::exists(orphan));
  EXPECT_TRUE(fs::exists(a.path));
  EXPECT_TRUE(fs::exists(*folder / "unrelated.txt"));
  const fs::path held = a.path;
  os::RemoveHeldFile(a);
  EXPECT_FALSE(fs::exists(held));
  // The descriptor is reset, so the struct no longer refers to a number that the system may hand
  // out again.
  EXPECT_EQ(a.fd, -1);
}

TEST(TemporaryFiles, AFolderOthersCouldUseIsRefused)
{
  EnvGuard env;
  const fs::path base = fs::path(std::getenv("TMPDIR")) / "shared-base";
  fs::create_directories(base);
  env.Set("XDG_RUNTIME_DIR", base.c_str());
  // The folder is made in advance under the name PrivateTemporaryFolder would use for "open", so
  // the function meets an existing folder that it has to judge.
  const fs::path open = base / "Kelvaro-open";
  fs::create_directories(open);
  // Set with chmod because the mode given at creation is narrowed by the umask.
  chmod(open.c_str(), 0777);
  EXPECT_FALSE(os::PrivateTemporaryFolder("open"));
  const fs::path target = base / "elsewhere";
  fs::create_directories(target);
  // The link's target has the right mode, so the refusal comes from the link itself and not from
  // open permissions.
  chmod(target.c_str(), 0700);
  fs::create_directory_symlink(target, base / "Kelvaro-linked");
  EXPECT_FALSE(os::PrivateTemporaryFolder("linked"));

  // Without a runtime folder the uid keeps users apart in the shared temporary folder.
  env.Set("XDG_RUNTIME_DIR", nullptr);
  const auto fallback = os::PrivateTemporaryFolder("fallback");
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback->filename().string(), "Kelvaro-fallback-" + std::to_string(getuid()));
}

TEST(FileClipboard, WithoutADisplayTheOfferFailsAndRemovesTheFile)
{
  EnvGuard env;
  env.Set("DISPLAY", nullptr);
  os::FileClipboard clipboard;
  os::HeldTemporaryFile file = MakeFile("x");
  ASSERT_GE(file.fd, 0);
  // The path is copied before the offer, because OfferFile takes over the file and the check below
  // still needs its name.
  const fs::path path = file.path;
  std::string error;
  // OfferFile owns the file even when it fails: it must delete it, or each failed copy would leave
  // one behind.
  EXPECT_FALSE(clipboard.OfferFile(file, error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(fs::exists(path));
}

TEST(FileClipboard, ServesTheFileUntilAnotherOwnerTakesTheClipboard)
{
  PrivateXServer server;
  server.start();
  REQUIRE_PRIVATE_X_SERVER(server);
  if (!HaveXclip())
    FAIL() << "xclip is missing (scripts/setup --tests installs it)";

  os::FileClipboard first;
  os::HeldTemporaryFile file = MakeFile("first file");
  ASSERT_GE(file.fd, 0);
  const fs::path firstPath = file.path;
  std::string error;
  ASSERT_TRUE(first.OfferFile(file, error)) << error;
  ASSERT_EQ(first.OfferedFile(), firstPath);

  const std::string targets = CommandOutput("xclip -selection clipboard -t TARGETS -o");
  EXPECT_NE(targets.find("text/uri-list"), std::string::npos) << targets;
  EXPECT_NE(targets.find("x-special/gnome-copied-files"), std::string::npos) << targets;
  // Each target has its own form: the URI list ends its line with CRLF, the gnome-copied-files
  // form puts "copy" on a line before the URI and has no line end, and plain text is the bare path
  // without encoding.
  EXPECT_EQ(CommandOutput("xclip -selection clipboard -t text/uri-list -o"), os::FileUri(firstPath) + "\r\n");
  EXPECT_EQ(CommandOutput("xclip -selection clipboard -t x-special/gnome-copied-files -o"),
            "copy\n" + os::FileUri(firstPath));
  EXPECT_EQ(CommandOutput("xclip -selection clipboard -t UTF8_STRING -o"), firstPath.string());

  // A newer offer of the same owner replaces the older file at once.
  os::HeldTemporaryFile second = MakeFile("second file");
  const fs::path secondPath = second.path;
  ASSERT_TRUE(first.OfferFile(second, error)) << error;
  EXPECT_FALSE(fs::exists(firstPath));
  EXPECT_EQ(CommandOutput("xclip -selection clipboard -t text/uri-list -o"), os::FileUri(secondPath) + "\r\n");

  // Another program takes the clipboard: nobody can paste the file any more, so it goes.
  os::FileClipboard other;
  os::HeldTemporaryFile third = MakeFile("third file");
  const fs::path thirdPath = third.path;
  ASSERT_TRUE(other.OfferFile(third, error)) << error;
  // The old owner learns of its loss through an X event, so the test has to wait. The file is
  // checked after OfferedFile has become empty.
  EXPECT_TRUE(WaitUntil([&] { return !first.OfferedFile().has_value(); }));
  EXPECT_FALSE(fs::exists(secondPath));
  EXPECT_EQ(CommandOutput("xclip -selection clipboard -t text/uri-list -o"), os::FileUri(thirdPath) + "\r\n");

  // Giving up the clipboard (the program ending) removes the last file too.
  other.Stop();
  EXPECT_FALSE(fs::exists(thirdPath));
}
