// Preset files: every reader failure with its exact message, the writer's temporaries and refusals, and saves
// killed mid-write that never leave a torn file.
#include "storage/presets/PresetFile.h"
#include "platform/os/AtomicFile.h"
#include "tests/storage/presets/PresetTestFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <random>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// POSIX leaves this declaration to the program. The kill test reads it to build the environment of
// the child it spawns.
extern char** environ;

namespace
{
using namespace Tessaloom::Persistence;

// Small enough that the values on both sides of the limit, 16 and 17 bytes, can be written out as
// real payloads.
constexpr int32_t kSmallCap = 16;

// Fills a buffer with values that step by 7 and wrap at 256, so seed 3 gives 3, 10, 17 and so on.
// Two different seeds differ at every position: with 11 and 77 the gap is always 66 modulo 256. A
// file mixing the two therefore equals neither.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed)
{
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

// One input file and what the reader must make of it. The label also becomes the file name, so
// labels have to be unique and usable in a path.
struct ReaderCase
{
  const char* label;
  // nullopt: no file at all.
  std::optional<std::vector<uint8_t>> file;
  // The message with "%s" standing for the path; empty when the read succeeds.
  std::string message;
  // Compared only when the read succeeds; after a failure the caller's buffer must be unchanged
  // instead.
  std::vector<uint8_t> payload;
};

// Puts the path in place of each "%s". The search starts again from the front after each
// replacement, so the path itself must not contain "%s", or the loop would not end.
std::string Format(std::string message, const std::string& path)
{
  size_t at;
  while ((at = message.find("%s")) != std::string::npos)
    message.replace(at, 2, path);
  return message;
}

TEST(PresetFileTest, ReaderOutcomesAndMessages)
{
  // The rows follow the reader's steps: open, magic, size header, range of the size, payload.
  // PresetFileBytes takes the declared size apart from the payload, so a header can promise 10
  // bytes with only 5 behind it, or 3 with 5 behind it.
  const std::vector<ReaderCase> cases = {
    {"missing", std::nullopt, "[Preset] open failed: %s\n", {}},
    {"empty", std::vector<uint8_t>{}, "[Preset] magic mismatch: %s (expected TV2P, got )\n", {}},
    {"too short", std::vector<uint8_t>{'T', 'V'}, "[Preset] magic mismatch: %s (expected TV2P, got TV)\n", {}},
    {"wrong magic",
     std::vector<uint8_t>{'R', 'I', 'F', 'F', 4, 0, 0, 0, 1, 2, 3, 4},
     "[Preset] magic mismatch: %s (expected TV2P, got RIFF)\n",
     {}},
    {"no size", std::vector<uint8_t>{'T', 'V', '2', 'P', 1, 0}, "[Preset] size header read failed: %s\n", {}},
    {"size 0", PresetFileBytes(0, {}), "[Preset] invalid size header (0): %s\n", {}},
    {"negative size", PresetFileBytes(-5, {1, 2}), "[Preset] invalid size header (-5): %s\n", {}},
    {"at the cap", PresetFileBytes(kSmallCap, Pattern(kSmallCap, 3)), "", Pattern(kSmallCap, 3)},
    {"cap + 1", PresetFileBytes(kSmallCap + 1, Pattern(kSmallCap + 1, 3)), "[Preset] size 17 exceeds cap 16: %s\n", {}},
    {"truncated", PresetFileBytes(10, {1, 2, 3, 4, 5}), "[Preset] truncated read (expected 10 bytes): %s\n", {}},
    {"trailing bytes ignored", PresetFileBytes(3, {7, 8, 9, 10, 11}), "", {7, 8, 9}},
  };
  ScratchFolder folder;
  for (const ReaderCase& c : cases)
  {
    SCOPED_TRACE(c.label);
    const std::string path = folder / (std::string(c.label) + ".tv2p");
    // The "missing" row writes nothing, so its path doesn't exist when the reader opens it.
    if (c.file)
      WriteBytes(path, *c.file);
    // A recognisable value in the output buffer: a failed read must leave it as it was, and a
    // successful one must replace it rather than append.
    const std::vector<uint8_t> before = {0xAA, 0xBB};
    std::vector<uint8_t> chunk = before;
    testing::internal::CaptureStderr();
    const bool ok = ReadPresetFile(path, kPresetMagic, chunk, kSmallCap);
    const std::string logged = testing::internal::GetCapturedStderr();
    // An empty message doubles as the expected success flag, so successful reads must also log
    // nothing.
    EXPECT_EQ(ok, c.message.empty());
    EXPECT_EQ(logged, Format(c.message, path));
    EXPECT_EQ(chunk, c.message.empty() ? c.payload : before);
  }
}

TEST(PresetFileTest, HugeDeclaredSizeInATinyFileFailsAsTruncated)
{
  ScratchFolder folder;
  const std::string path = folder / "huge.tv2p";
  // The declared size equals the cap, which is still allowed, so the read gets past the range
  // check and fails only because 3 of the 536870912 promised bytes are there.
  WriteBytes(path, PresetFileBytes(kPresetPayloadCap, {1, 2, 3}));
  std::vector<uint8_t> chunk;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(ReadPresetFile(path, kPresetMagic, chunk, kPresetPayloadCap));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[Preset] truncated read (expected 536870912 bytes): " + path + "\n");
  EXPECT_TRUE(chunk.empty());
}

TEST(PresetFileTest, OnlyRegularFilesAreRead)
{
  ScratchFolder folder;
  const std::string fifo = folder / "pipe.tv2p";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::vector<uint8_t> chunk;
  testing::internal::CaptureStderr();
  // A FIFO without a writer would block a plain open for ever.
  EXPECT_FALSE(ReadPresetFile(fifo, kPresetMagic, chunk, kSmallCap));
  // POSIX lets a folder be opened for reading, so a successful open alone doesn't show that the
  // path is a file.
  EXPECT_FALSE(ReadPresetFile(folder.Path().string(), kPresetMagic, chunk, kSmallCap));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[Preset] open failed: " + fifo + "\n[Preset] open failed: " + folder.Path().string() + "\n");
}

TEST(PresetFileTest, WriterRoundTripsReplacesAndLeavesNoTemporaries)
{
  ScratchFolder folder;
  const std::string target = folder / "Pad.tv2p";
  const std::vector<uint8_t> first = Pattern(1000, 1);
  const std::vector<uint8_t> second = Pattern(3, 9);
  ASSERT_TRUE(WritePresetFileAtomic(target, first.data(), static_cast<int64_t>(first.size())));
  std::vector<uint8_t> chunk;
  ASSERT_TRUE(ReadPresetFile(target, kPresetMagic, chunk, kPresetPayloadCap));
  EXPECT_EQ(chunk, first);
  // The raw bytes are compared as well because the reader ignores anything after the declared size
  // and would not notice extra bytes.
  EXPECT_EQ(ReadBytes(target), PresetFileBytes(1000, first));

  // The new payload is much shorter than the old one, 3 bytes against 1000. If the old file were
  // overwritten in place, its tail would remain and show up in the raw comparison.
  ASSERT_TRUE(WritePresetFileAtomic(target, second.data(), static_cast<int64_t>(second.size())));
  EXPECT_EQ(ReadBytes(target), PresetFileBytes(3, second));
  struct stat info
  {
  };
  ASSERT_EQ(stat(target.c_str(), &info), 0);
  // The mask drops the file type bits and keeps the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(FolderNames(folder.Path()), std::vector<std::string>{"Pad.tv2p"});
}

TEST(PresetFileTest, WriterRefusalsAndFailuresLeaveTargetAndFolderAsTheyWere)
{
  ScratchFolder folder;
  const std::vector<uint8_t> payload = Pattern(8, 5);
  const std::string target = folder / "Keep.tv2p";
  // An existing preset that every refused or failed save below must leave byte for byte the same.
  WriteBytes(target, PresetFileBytes(2, {4, 2}));

  EXPECT_FALSE(WritePresetFileAtomic("", payload.data(), 8));
  EXPECT_FALSE(WritePresetFileAtomic(target, payload.data(), 0));
  EXPECT_FALSE(WritePresetFileAtomic(target, nullptr, 8));
  // One limit for writer and reader: nothing is saved that could not be read back.
  EXPECT_FALSE(WritePresetFileAtomic(target, payload.data(), int64_t{kPresetPayloadCap} + 1));
  EXPECT_FALSE(WritePresetFileAtomic(folder / "missing/Deep.tv2p", payload.data(), 8));
  // A folder in the target's place: the rename fails after the temporary was written.
  std::filesystem::create_directory(folder / "Taken.tv2p");
  EXPECT_FALSE(WritePresetFileAtomic(folder / "Taken.tv2p", payload.data(), 8));

  EXPECT_EQ(ReadBytes(target), PresetFileBytes(2, {4, 2}));
  // Just the two planted names may remain; a temporary left by the failed rename would be a third.
  EXPECT_EQ(FolderNames(folder.Path()), (std::vector<std::string>{"Keep.tv2p", "Taken.tv2p"}));
}

TEST(PresetFileTest, TakenTemporaryNamesAreSkippedNotTouched)
{
  ScratchFolder folder;
  const std::string target = folder / "Lead.tv2p";
  // Looks at the number the next save will try first without using it up, which lets the test
  // occupy exactly those names.
  const uint64_t next = os::PeekTemporaryNumber();
  std::vector<std::string> planted;
  // Takes the next three names, so the save has to step over n, n + 1 and n + 2 before it finds a
  // free one.
  for (uint64_t n = next; n < next + 3; ++n)
  {
    planted.push_back(os::AtomicTemporaryPath(target, getpid(), n));
    WriteText(planted.back(), "left over");
  }
  const std::vector<uint8_t> payload = Pattern(64, 2);
  ASSERT_TRUE(WritePresetFileAtomic(target, payload.data(), 64));
  EXPECT_EQ(ReadBytes(target), PresetFileBytes(64, payload));
  for (const std::string& name : planted)
    EXPECT_EQ(ReadText(name), "left over");
  // Three planted files plus the target; the save's own temporary must be gone.
  EXPECT_EQ(FolderNames(folder.Path()).size(), 4u);
  // Two saves in a row never share a temporary name.
  const uint64_t before = os::PeekTemporaryNumber();
  ASSERT_TRUE(WritePresetFileAtomic(target, payload.data(), 64));
  // With no name in the way, a save uses up exactly one number.
  EXPECT_EQ(os::PeekTemporaryNumber(), before + 1);
}

// The child of the test below: saves two large presets over and over, alternating their contents, until killed.
TEST(PresetFileTest, DISABLED_SaveLoopChild)
{
  const char* folder = std::getenv("TESSALOOM_SAVE_LOOP_FOLDER");
  // Without the variable there is no folder to write to, and the loop below never ends. This keeps
  // a run that includes disabled tests from hanging here.
  if (folder == nullptr)
    GTEST_SKIP();
  const std::vector<uint8_t> contents[2] = {Pattern(3 << 20, 11), Pattern(3 << 20, 77)};
  for (uint64_t round = 0;; ++round)
    for (const char* name : {"/A.tv2p", "/B.tv2p"})
    {
      // The contents change with every round, so each save replaces a file with different bytes
      // and a mixture of old and new would be detectable.
      const std::vector<uint8_t>& payload = contents[round % 2];
      WritePresetFileAtomic(std::string(folder) + name, payload.data(), static_cast<int64_t>(payload.size()));
    }
}

TEST(PresetFileTest, SavesKilledMidWriteLeaveEveryTargetOldOrNew)
{
  ScratchFolder folder;
  // These must be the same seeds and sizes as in the child, since every file found after a kill is
  // compared with them.
  const std::vector<uint8_t> contents[2] = {Pattern(3 << 20, 11), Pattern(3 << 20, 77)};
  // Both targets exist before the first child starts, so even a kill during its first save has a
  // complete old version to leave behind.
  for (const char* name : {"A.tv2p", "B.tv2p"})
    ASSERT_TRUE(WritePresetFileAtomic(folder / name, contents[0].data(), static_cast<int64_t>(contents[0].size())));

  // The child is this same test program, found through Linux's /proc and narrowed by the filter to
  // the save loop.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string filter = "--gtest_filter=PresetFileTest.DISABLED_SaveLoopChild";
  const std::string variable = "TESSALOOM_SAVE_LOOP_FOLDER=" + folder.Path().string();
  // The child runs its one test whichever shard of the suite this process runs (GTEST_SHARD_INDEX stays behind).
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, "GTEST_", 6) != 0)
      env.push_back(*e);
  // The array holds bare pointers, so the string must outlive every spawn below. The null pushed
  // after it marks the end of the list for posix_spawn.
  env.push_back(const_cast<char*>(variable.c_str()));
  env.push_back(nullptr);
  char* argv[] = {const_cast<char*>(self.c_str()), const_cast<char*>(filter.c_str()),
                  const_cast<char*>("--gtest_also_run_disabled_tests"), nullptr};

  // The fixed seed repeats the same delays in every run; where in a save each kill lands still
  // depends on scheduling.
  std::mt19937 random(1234);
  std::uniform_int_distribution<int> delayMs(0, 30);
  // Recognises a running save by a temporary carrying the child's process id. Leftovers of killed
  // children carry other ids and are not mistaken for it. The trailing dash keeps id 12 from
  // matching a name made for 123.
  const auto childIsSaving = [&](pid_t child)
  {
    const std::string mark = os::kAtomicTemporaryMarker + std::to_string(child) + "-";
    for (const std::string& name : FolderNames(folder.Path()))
      if (name.find(mark) != std::string::npos)
        return true;
    return false;
  };
  for (int round = 0; round < 20; ++round)
  {
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, env.data()), 0);
    // Kill only once the child is inside a save, a random moment later, wherever that lands.
    for (int wait = 0; wait < 2000 && !childIsSaving(child); ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(random)));
    // SIGKILL can't be caught, so the child gets no chance to finish or clean up its save.
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    // Reaping the child first makes sure it no longer runs when the files are read.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child that skipped its test or crashed in another way would make the round meaningless;
    // one that exits normally fails here.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended on its own in round " << round;
    for (const char* name : {"A.tv2p", "B.tv2p"})
    {
      std::vector<uint8_t> chunk;
      ASSERT_TRUE(ReadPresetFile(folder / name, kPresetMagic, chunk, kPresetPayloadCap)) << name << " round " << round;
      ASSERT_TRUE(chunk == contents[0] || chunk == contents[1]) << name << " is torn in round " << round;
    }
  }
  // Leftover temporaries show that kills did land in the middle of saves.
  EXPECT_GT(FolderNames(folder.Path()).size(), 2u);
}
}  // namespace
