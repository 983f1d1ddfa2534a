// Clipboard paste: file URIs decoded and checked, and a paste from another program under a private X server.
#include "platform/os/ClipboardPaste.h"
#include "platform/os/FileClipboard.h"
#include "tests/CommandOutput.h"
#include "tests/PrivateXServerSuite.h"
#include "tests/WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

namespace fs = std::filesystem;

// Checks how clipboard text becomes a file path, from decoding one URI, through filtering a URI
// list, to a read of a real clipboard. The first three tests call the parsing functions directly
// and need no display. The last one starts a private X server, lets xclip own the selection and
// reads it through os::getClipboardFilePath. It waits until xclip serves the expected content
// before each read that follows a copy, as the new owner may not answer yet when the copy command
// returns.
TEST(ClipboardPaste, FileUrisAreDecodedAndOtherUrisRefused)
{
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
    {"file:///tmp/a%20b/c%C3%A9.wav", "/tmp/a b/c\xC3\xA9.wav"},
    {"FILE:///tmp/x.wav", "/tmp/x.wav"},
    {"file://localhost/tmp/x.wav", "/tmp/x.wav"},
    {"file:/tmp/x.wav", "/tmp/x.wav"},
    {"file:///tmp/100%25.wav", "/tmp/100%.wav"},
    {"file:///tmp/x.wav#frag", "/tmp/x.wav"},
    {"file://otherhost/tmp/x.wav", std::nullopt},
    {"http://example.com/x.wav", std::nullopt},
    {"/tmp/x.wav", std::nullopt},
    {"file://tmp", std::nullopt},
    {"file:relative.wav", std::nullopt},
    {"file:///tmp/bad%2", std::nullopt},
    {"file:///tmp/bad%zz.wav", std::nullopt},
    {"file:///tmp/nul%00.wav", std::nullopt},
  };
  for (const auto& [uri, expected] : cases)
    EXPECT_EQ(os::PathOfFileUri(uri), expected) << uri;
}

TEST(ClipboardPaste, ListsSkipCommentsAndForeignLinesAndNeverCutLongPaths)
{
  // Longer than the 255 bytes many file systems allow for one name, so a fixed-size name buffer
  // would show as a cut path. The length checked below is 5 for the folder, 300 for the name and 4
  // for the ending, 309 in all.
  const std::string longName = "/tmp/" + std::string(300, 'n') + ".wav";
  const std::string list = "# comment\r\ncopy\nhttp://x/y\r\nfile:///tmp/one.wav\r\n\r\nfile://" + longName + "\r\n";
  const auto paths = os::PathsOfUriList(list);
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[0], "/tmp/one.wav");
  EXPECT_EQ(paths[1], longName);
  EXPECT_EQ(paths[1].size(), 309u);
}

TEST(ClipboardPaste, OnlyRegularFilesBelowTheCapArePasted)
{
  const fs::path folder = fs::temp_directory_path() / "paste-files";
  fs::create_directories(folder / "a folder");
  std::ofstream(folder / "small.wav") << "0123456789";
  std::ofstream(folder / "big.wav") << std::string(100, 'x');
  // The order matters: a missing file, a folder and a 100-byte file stand before the 10-byte one.
  // With a cap of 50 the search has to pass over all three and return the fourth; with a cap of 5
  // nothing is left.
  const std::string list = "file://" + (folder / "missing.wav").string() + "\nfile://" +
                           (folder / "a%20folder").string() + "\nfile://" + (folder / "big.wav").string() +
                           "\nfile://" + (folder / "small.wav").string() + "\n";
  EXPECT_EQ(os::FirstPastableFile(list, 50), (folder / "small.wav").string());
  EXPECT_EQ(os::FirstPastableFile(list, 5), std::nullopt);
  // The cap is inclusive: a file of exactly 100 bytes passes a cap of 100.
  EXPECT_TRUE(os::IsPastableFile((folder / "big.wav").string(), 100));
  EXPECT_FALSE(os::IsPastableFile((folder / "a folder").string()));
  fs::remove_all(folder);
}

TEST(ClipboardPaste, ReadsAnotherProgramsFileListAndIgnoresPlainText)
{
  PrivateXServer server;
  server.start();
  REQUIRE_PRIVATE_X_SERVER(server);
  if (std::system("command -v xclip >/dev/null 2>&1") != 0)
    FAIL() << "xclip is missing (scripts/setup --tests installs it)";
  const fs::path folder = fs::temp_directory_path() / "paste from file manager";
  fs::create_directories(folder);
  const fs::path file = folder / "loop one.wav";
  std::ofstream(file) << "RIFF";

  // Starts non-empty so that the check below proves a failed read clears the string instead of
  // leaving the old value.
  std::string path = "stale";
  EXPECT_FALSE(os::getClipboardFilePath(path)) << "nobody owns the clipboard yet";
  EXPECT_TRUE(path.empty());

  // The first entry names a file that was never created, so the expected answer is the second
  // entry, whose spaces FileUri has encoded.
  const std::string list = "file://" + folder.string() + "/missing.wav\r\n" + os::FileUri(file) + "\r\n";
  const std::string listFile = (fs::temp_directory_path() / "uri-list").string();
  std::ofstream(listFile) << list;
  // xclip leaves a child of its own to own the selection: each read waits until that child answers.
  const auto ownedWith = [](const std::string& target, const std::string& expected)
  {
    return WaitUntil(
      [&] { return CommandOutput("xclip -selection clipboard -o -t " + target + " 2>/dev/null") == expected; },
      kWorkerLimit);
  };
  CommandOutput("xclip -selection clipboard -t text/uri-list -i '" + listFile + "' >/dev/null 2>&1");
  ASSERT_TRUE(ownedWith("text/uri-list", list));
  EXPECT_TRUE(os::getClipboardFilePath(path));
  EXPECT_EQ(path, file.string());

  CommandOutput("printf 'just text' | xclip -selection clipboard -i >/dev/null 2>&1");
  ASSERT_TRUE(ownedWith("UTF8_STRING", "just text"));
  // path still holds the file from the read before, so this also shows that plain text clears an
  // earlier result.
  EXPECT_FALSE(os::getClipboardFilePath(path));
  EXPECT_TRUE(path.empty());
  fs::remove_all(folder);
}
