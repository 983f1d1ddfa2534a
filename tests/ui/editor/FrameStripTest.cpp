// Frame strips from the resources folder: missing, partial, unreadable and oversized frames.
#include "ui/editor/FrameStrip.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace TessaloomUI
{
namespace
{
namespace fs = std::filesystem;

class FrameStripFolder : public ::testing::Test
{
protected:
  FrameStripFolder()
  {
    // The test's name is part of the folder's name, so the tests of this fixture do not find each
    // other's frames.
    folder =
      fs::temp_directory_path() / ("strips-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder / "puck_frames");
  }
  ~FrameStripFolder() override { fs::remove_all(folder); }
  void write(const std::string& name, const std::string& bytes)
  {
    // The stream is a temporary that closes at the end of the statement, so the bytes are in the
    // file before the next step reads or resizes it.
    std::ofstream(folder / "puck_frames" / name, std::ios::binary) << bytes;
  }
  fs::path folder;
};

TEST_F(FrameStripFolder, PartialStripKeepsEveryEntryAndIsNotComplete)
{
  // Each file is one byte longer than its number, so frame 3 has 4 bytes and a frame stored in the
  // wrong place shows by its size.
  for (int i = 0; i < 10; ++i)
  {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%03d.png", i);
    write(name, std::string(static_cast<std::size_t>(i + 1), 'x'));
  }
  fs::create_directory(folder / "puck_frames" / "frame_010.png");  // a folder, not an image
  write("frame_011.png", "");  // empty
  // Larger than any knob image: left out without being read.
  write("frame_012.png", "x");
  fs::resize_file(folder / "puck_frames" / "frame_012.png", kMaxFrameFileBytes + 1);

  FrameStrip strip;
  loadFrameStrip(folder.string(), "puck_frames", 128, strip);
  ASSERT_EQ(strip.frames.size(), 128u);
  ASSERT_EQ(strip.data.size(), 128u);
  for (std::size_t i = 0; i < 128; ++i)
  {
    if (i < 10)
    {
      EXPECT_EQ(strip.frames[i].size, static_cast<int32_t>(i + 1));
      // A frame only points into the bytes that strip.data owns, so it is valid no longer than
      // they are.
      EXPECT_EQ(strip.frames[i].data, strip.data[i].data());
    }
    else
    {
      EXPECT_EQ(strip.frames[i], (Knob::FilmstripFrame{nullptr, 0})) << i;
    }
  }
  EXPECT_FALSE(strip.complete()) << "a partial strip is not handed to knobs";
}

TEST_F(FrameStripFolder, MissingFolderLeavesEveryEntryEmpty)
{
  FrameStrip strip;
  loadFrameStrip((folder / "absent").string(), "silver_frames", 31, strip);
  EXPECT_EQ(strip.frames.size(), 31u);
  EXPECT_FALSE(strip.complete());
  // The same strip is loaded again on purpose: each load must replace the earlier entries, down to
  // none for a negative count.
  loadFrameStrip("", "silver_frames", 31, strip);
  EXPECT_EQ(strip.frames.size(), 31u);
  loadFrameStrip(folder.string(), "silver_frames", -4, strip);
  EXPECT_TRUE(strip.frames.empty());
}

TEST_F(FrameStripFolder, FullStripIsComplete)
{
  for (int i = 0; i < 3; ++i)
    write("frame_00" + std::to_string(i) + ".png", "png");
  FrameStrip strip;
  loadFrameStrip(folder.string(), "puck_frames", 3, strip);
  EXPECT_TRUE(strip.complete());
  // The bytes have no terminating zero, so the length is given.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(strip.frames[2].data), 3), "png");
}
}  // namespace
}  // namespace TessaloomUI
