// Atomic whole-file writes: replace, keep-existing, and failures that leave the target and folder as they were.
#include "platform/os/AtomicFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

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
    {"fill reports failure", [](int fd) {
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
} // namespace
