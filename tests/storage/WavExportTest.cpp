// WAV export: region rounding, sample conversion, the header, independent readers (soxi, Python's wave), and
// write failures that leave no file and no half-written target.
#include "storage/wav/WavExport.h"
#include "platform/os/AtomicFile.h"
#include "tests/CommandOutput.h"
#include "tests/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <vector>

namespace fs = std::filesystem;
using Tessaloom::ExportRegionOf;

namespace
{
// TMPDIR must be set, since the getenv result goes straight into the path. The tests share this
// folder and nothing here empties it, so a file from one test or run is still there for the next.
fs::path Scratch(const std::string& name)
{
  const fs::path folder = fs::path(std::getenv("TMPDIR")) / "wav-export";
  fs::create_directories(folder);
  return folder / name;
}

// The command's output without its line ending.
std::string Output(const std::string& command)
{
  std::string out = CommandOutput(command);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
    out.pop_back();
  return out;
}

// The shell's exit status gives the answer: `command -v` returns 0 when it finds the tool, and its
// output is thrown away.
bool Have(const char* tool)
{
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::vector<uint8_t> Bytes(const fs::path& path)
{
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each byte is widened to uint32_t before its shift, so a top byte of 0x80 or more doesn't
// overflow a signed int. There is no bounds check: at + 3 must lie inside b.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at)
{
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Going through uint16_t keeps the bit pattern, so negative samples come back signed: bytes 01 E0
// make 0xE001, which reads as -8191.
int16_t Le16(const std::vector<uint8_t>& b, size_t at) { return int16_t(uint16_t(b[at] | b[at + 1] << 8)); }
}  // namespace

TEST(WavExport, RegionsRoundOutwardAndIgnoreOrder)
{
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case
  {
    uint64_t n;
    float start, end;
    uint64_t first, last;
  };
  // The lower end rounds down and the upper end up: 0.3337 of 1000 is 333.7, so equal ends still
  // give the one frame 333..334, while 0.5 falls exactly on 500 and gives an empty region. Ends
  // outside 0..1 are clamped, and the NaN rows come out as if NaN were 1.
  const Case cases[] = {
    {1000, 0.25f, 0.75f, 250, 750},     {1000, 0.75f, 0.25f, 250, 750}, {1000, 0.5f, 0.5f, 500, 500},
    {1000, 0.3337f, 0.3337f, 333, 334}, {1000, -0.5f, 2.0f, 0, 1000},   {1000, nan, 0.0f, 0, 1000},
    {1000, nan, nan, 1000, 1000},       {0, 0.0f, 1.0f, 0, 0},
  };
  for (const Case& c : cases)
  {
    const auto region = ExportRegionOf(c.n, c.start, c.end);
    EXPECT_EQ(region.first, c.first) << c.start << ".." << c.end;
    EXPECT_EQ(region.last, c.last) << c.start << ".." << c.end;
  }
}

TEST(WavExport, SamplesConvertToSymmetricSixteenBitsAndNaNIsSilence)
{
  // The scale is 32767 on both sides and the fraction is dropped toward zero: 0.5 gives 16383.5
  // and so 16383, where rounding to nearest would give 16384.
  const std::pair<float, int16_t> cases[] = {
    {1.5f, 32767},
    {-2.0f, -32767},
    {0.5f, 16383},
    {-0.5f, -16383},
    {0.0f, 0},
    {1.0f, 32767},
    {-1.0f, -32767},
    {std::numeric_limits<float>::quiet_NaN(), 0},
    {std::numeric_limits<float>::infinity(), 32767},
    {-std::numeric_limits<float>::infinity(), -32767},
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(Tessaloom::ToPcm16(in), out) << in;
}

TEST(WavExport, FileHasThePlainHeaderAndReadsBackInDependently)
{
  std::vector<float> left(1000), right(1000);
  // A ramp makes each sample tell its frame number, and the opposite signs would show swapped
  // channels.
  for (size_t i = 0; i < left.size(); ++i)
  {
    left[i] = static_cast<float>(i) / 1000.0f;
    right[i] = -static_cast<float>(i) / 1000.0f;
  }
  // Frame 300 is inside the exported 250..750, so it lands at exported frame 50.
  left[300] = std::numeric_limits<float>::quiet_NaN();
  const fs::path path = Scratch("region.wav");
  std::string error;
  ASSERT_TRUE(
    Tessaloom::WriteStereoWav16(path, left.data(), right.data(), ExportRegionOf(1000, 0.75f, 0.25f), 44100.5f, error))
    << error;

  const auto b = Bytes(path);
  // 500 frames of two 16-bit samples are 2000 bytes after a 44-byte header. This has to be an
  // ASSERT, because the reads below index b unchecked.
  ASSERT_EQ(b.size(), 44u + 2000u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
  // The RIFF size leaves out its own 8-byte start: 2044 - 8.
  EXPECT_EQ(Le32(b, 4), 2036u);
  EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(Le32(b, 16), 16u);
  EXPECT_EQ(Le16(b, 20), 1);
  EXPECT_EQ(Le16(b, 22), 2);
  EXPECT_EQ(Le32(b, 24), 44100u);
  // Bytes per second: 44100 frames of 4 bytes, from the rate already cut down from 44100.5.
  EXPECT_EQ(Le32(b, 28), 176400u);
  EXPECT_EQ(Le16(b, 32), 4);
  EXPECT_EQ(Le16(b, 34), 16);
  EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
  EXPECT_EQ(Le32(b, 40), 2000u);
  EXPECT_EQ(Le16(b, 44), Tessaloom::ToPcm16(0.25f));
  EXPECT_EQ(Le16(b, 46), Tessaloom::ToPcm16(-0.25f));
  EXPECT_EQ(Le16(b, 44 + 50 * 4), 0) << "a NaN frame exports as silence";
  // The last exported frame is 749, as the region's end is exclusive.
  EXPECT_EQ(Le16(b, 44 + 499 * 4), Tessaloom::ToPcm16(0.749f));

  if (Have("soxi"))
  {
    EXPECT_EQ(Output("soxi -r '" + path.string() + "'"), "44100");
    EXPECT_EQ(Output("soxi -c '" + path.string() + "'"), "2");
    EXPECT_EQ(Output("soxi -b '" + path.string() + "'"), "16");
    EXPECT_EQ(Output("soxi -s '" + path.string() + "'"), "500");
  }
  else
    ADD_FAILURE() << "soxi is missing (scripts/setup --tests installs sox)";
  if (Have("python3"))
  {
    // The first two bytes of a frame are the left sample: 0.25 * 32767 is 8191.75, cut to 8191.
    EXPECT_EQ(Output("python3 -c \"import wave,sys; w=wave.open(sys.argv[1]); "
                     "print(w.getframerate(), w.getnchannels(), w.getsampwidth(), w.getnframes(), "
                     "int.from_bytes(w.readframes(1)[:2], 'little', signed=True))\" '" +
                     path.string() + "'"),
              "44100 2 2 500 8191");
  }
}

TEST(WavExport, NothingToWriteCreatesNoFile)
{
  std::vector<float> left(1000, 0.1f), right(1000, 0.1f);
  const fs::path path = Scratch("empty.wav");
  std::string error;
  EXPECT_FALSE(
    Tessaloom::WriteStereoWav16(path, left.data(), right.data(), ExportRegionOf(1000, 0.5f, 0.5f), 48000.0f, error));
  EXPECT_EQ(error, "nothing to export");
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(Tessaloom::WriteStereoWav16(fs::path(), left.data(), right.data(), ExportRegionOf(1000, 0.f, 1.f),
                                           48000.0f, error));
  // Scratch creates only its own folder, so "no-folder" doesn't exist and the target can't be
  // opened there.
  EXPECT_FALSE(Tessaloom::WriteStereoWav16(Scratch("no-folder") / "x.wav", left.data(), right.data(),
                                           ExportRegionOf(1000, 0.f, 1.f), 48000.0f, error));
  EXPECT_FALSE(error.empty());
}

// A file size limit makes writes fail part way, as a full disk does.
TEST(WavExport, AWriteThatFailsPartWayIsAFailureAndKeepsTheOldFile)
{
  // The inner block closes the stream, so the old content is in the file before the limit applies.
  const fs::path path = Scratch("full.wav");
  {
    std::ofstream old(path, std::ios::binary);
    old << "previous export";
  }
  // 200000 frames need 800000 bytes of samples, far past the 65536 allowed, so the write must fail
  // after it has begun.
  std::vector<float> left(200000, 0.5f), right(200000, 0.5f);
  FileSizeLimit limit(64 * 1024);
  ASSERT_TRUE(limit.Applied());
  std::string error;
  const bool written =
    Tessaloom::WriteStereoWav16(path, left.data(), right.data(), ExportRegionOf(200000, 0.f, 1.f), 48000.0f, error);
  limit.Lift();
  EXPECT_FALSE(written);
  EXPECT_FALSE(error.empty());
  const auto b = Bytes(path);
  EXPECT_EQ(std::string(b.begin(), b.end()), "previous export");
  // A failed export must also remove its temporary file, so no name in the target's folder may
  // carry the marker.
  for (const auto& entry : fs::directory_iterator(path.parent_path()))
    EXPECT_EQ(entry.path().string().find(os::kAtomicTemporaryMarker), std::string::npos) << entry.path();
}
