// WAV, FLAC and MP3 decoding against Debian's sox, flac and lame, and hand-made bytes for what they won't write.
#include "storage/decode/AudioDecode.h"
#include "tests/TestSignals.h"
#include "tests/storage/AudioFixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace fixtures;

namespace
{
// The channels sox decodes the file to, the first two of them as left and right (mono in both).
bool SoxReference(const fs::path& file, int channels, std::vector<float>& left, std::vector<float>& right)
{
  const fs::path raw = file.string() + ".f32";
  if (!RunTool({"sox", file.string(), "-t", "f32", raw.string()}))
    return false;
  const std::vector<float> all = ReadFloats(raw);
  left.clear();
  right.clear();
  for (size_t i = 0; i + size_t(channels) <= all.size(); i += size_t(channels))
  {
    left.push_back(all[i]);
    right.push_back(channels > 1 ? all[i + 1] : all[i]);
  }
  return true;
}

// Exact unless a tolerance is given: sox's own float output of 32-bit integers keeps only about 26 bits.
void ExpectSameAudio(const DecodedAudio& d, const std::vector<float>& left, const std::vector<float>& right,
                     float tolerance = 0.0f)
{
  ASSERT_TRUE(d.ok) << d.error;
  ASSERT_EQ(d.left.size(), left.size());
  ASSERT_EQ(d.right.size(), right.size());
  size_t differing = 0;
  for (size_t i = 0; i < left.size(); ++i)
    differing += (std::fabs(d.left[i] - left[i]) > tolerance) + (std::fabs(d.right[i] - right[i]) > tolerance);
  EXPECT_EQ(differing, 0u);
}

struct SoxCase
{
  const char* name;
  std::vector<std::string> format;  // sox output options
  int channels;
  int rate;
  const char* extension;
  float tolerance = 0.0f;
};

class PcmAgainstSox : public testing::TestWithParam<SoxCase>
{
};

// The channels carry different tones, so a swapped or skipped channel shows.
std::vector<std::string> Tones(int channels)
{
  std::vector<std::string> args = {"synth", "0.3"};
  for (int c = 0; c < channels; ++c)
  {
    args.push_back("sine");
    args.push_back(std::to_string(220 * (c + 1)));
  }
  args.push_back("vol");
  args.push_back("0.8");
  return args;
}

TEST_P(PcmAgainstSox, DecodesExactlyAsSoxDoes)
{
  if (!HaveTool("sox"))
    GTEST_SKIP() << "sox is not installed";
  const SoxCase& c = GetParam();
  const fs::path folder = ScratchFolder(std::string("pcm-") + c.name);
  const fs::path file = folder / (std::string("tone") + c.extension);
  std::vector<std::string> args = {"sox", "-n", "-r", std::to_string(c.rate), "-c", std::to_string(c.channels)};
  args.insert(args.end(), c.format.begin(), c.format.end());
  args.push_back(file.string());
  for (const auto& a : Tones(c.channels))
    args.push_back(a);
  ASSERT_TRUE(RunTool(args));

  std::vector<float> left, right;
  ASSERT_TRUE(SoxReference(file, c.channels, left, right));
  const DecodedAudio d = ParseWavFile(file.string());
  ExpectSameAudio(d, left, right, c.tolerance);
  EXPECT_EQ(d.sampleRate, float(c.rate));
  if (c.channels == 1)
  {
    EXPECT_EQ(d.left, d.right);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, PcmAgainstSox,
                         testing::Values(SoxCase{"u8", {"-b", "8", "-e", "unsigned-integer"}, 1, 44100, ".wav"},
                                         SoxCase{"s16mono", {"-b", "16"}, 1, 44100, ".wav"},
                                         SoxCase{"s24", {"-b", "24"}, 2, 48000, ".wav"},
                                         SoxCase{"s32", {"-b", "32"}, 2, 96000, ".WAV", 2e-7f},
                                         SoxCase{"float", {"-b", "32", "-e", "floating-point"}, 2, 48000, ".wav"},
                                         SoxCase{"sixChannels", {"-b", "16"}, 6, 48000, ".wav"}),
                         [](const testing::TestParamInfo<SoxCase>& p) { return p.param.name; });

class FlacAgainstSox : public testing::TestWithParam<int>
{
};

TEST_P(FlacAgainstSox, DecodesExactlyAsSoxDoes)
{
  if (!HaveTool("sox") || !HaveTool("flac"))
    GTEST_SKIP() << "sox or flac is not installed";
  const int bits = GetParam();
  const fs::path folder = ScratchFolder("flac" + std::to_string(bits));
  const fs::path wav = folder / "tone.wav";
  const fs::path flac = folder / "tone.Flac";
  std::vector<std::string> args = {"sox", "-n", "-r", "48000", "-c", "2", "-b", std::to_string(bits), wav.string()};
  for (const auto& a : Tones(2))
    args.push_back(a);
  ASSERT_TRUE(RunTool(args));
  ASSERT_TRUE(RunTool({"flac", "-s", "-f", "-o", flac.string(), wav.string()}));

  std::vector<float> left, right;
  ASSERT_TRUE(SoxReference(wav, 2, left, right));
  const DecodedAudio d = TryDrLibsDecode(flac.string());
  ExpectSameAudio(d, left, right);
  EXPECT_EQ(d.sampleRate, 48000.0f);
  EXPECT_FALSE(ParseWavFile(flac.string()).ok);
}

INSTANTIATE_TEST_SUITE_P(Widths, FlacAgainstSox, testing::Values(16, 24));

// The best alignment of the channel with the reference within an encoder's delay (the channel may lag by up to
// 3000 samples); returns the RMS error.
double AlignedError(const std::vector<float>& lagging, const SampleChannel& reference, int& offset)
{
  double best = std::numeric_limits<double>::infinity();
  for (int shift = 0; shift <= 3000; ++shift)
  {
    double sum = 0.0;
    size_t n = 0;
    for (size_t i = 4000; i + size_t(shift) < lagging.size() && i < reference.size() - 4000; i += 7, ++n)
    {
      const double e = double(lagging[i + size_t(shift)]) - double(reference[i]);
      sum += e * e;
    }
    if (n > 0 && std::sqrt(sum / double(n)) < best)
    {
      best = std::sqrt(sum / double(n));
      offset = shift;
    }
  }
  return best;
}

class Mp3AgainstLame : public testing::TestWithParam<int>
{
};

TEST_P(Mp3AgainstLame, MatchesWithinTheEncoderDelay)
{
  if (!HaveTool("sox") || !HaveTool("lame"))
    GTEST_SKIP() << "sox or lame is not installed";
  const int channels = GetParam();
  const fs::path folder = ScratchFolder("mp3-" + std::to_string(channels));
  const fs::path wav = folder / "tone.wav";
  const fs::path mp3 = folder / "tone.MP3";
  // Sweeps, so that only the true offset aligns them with the source.
  std::vector<std::string> args = {"sox",     "-n", "-r",         "44100", "-c",  std::to_string(channels),
                                   "-b",      "16", wav.string(), "synth", "0.5", "sine",
                                   "300-3000"};
  if (channels == 2)
    args.insert(args.end(), {"sine", "3000-300"});
  args.insert(args.end(), {"vol", "0.5"});
  ASSERT_TRUE(RunTool(args));
  ASSERT_TRUE(RunTool({"lame", "--quiet", "-b", "192", "--add-id3v2", "--tt", "tagged", wav.string(), mp3.string()}));

  // lame's own decoder is the reference (sox here reads no MP3); it keeps the encoder's delay, which the
  // alignment absorbs.
  const fs::path decodedWav = folder / "decoded.wav";
  ASSERT_TRUE(RunTool({"lame", "--quiet", "--decode", mp3.string(), decodedWav.string()}));
  std::vector<float> left, right, sourceLeft, sourceRight;
  ASSERT_TRUE(SoxReference(decodedWav, channels, left, right));
  ASSERT_TRUE(SoxReference(wav, channels, sourceLeft, sourceRight));
  const DecodedAudio d = TryDrLibsDecode(mp3.string());
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.sampleRate, 44100.0f);
  ASSERT_EQ(d.left.size(), d.right.size());
  EXPECT_NEAR(double(d.left.size()), double(sourceLeft.size()), 3000.0);
  int offsetLeft = -1, offsetRight = -1;
  // Both decoders agree to within the 16-bit rounding of lame's output.
  EXPECT_LT(AlignedError(left, d.left, offsetLeft), 1e-3);
  EXPECT_LT(AlignedError(right, d.right, offsetRight), 1e-3);
  EXPECT_EQ(offsetLeft, offsetRight);
  if (channels == 1)
  {
    EXPECT_EQ(d.left, d.right);
  }
}

INSTANTIATE_TEST_SUITE_P(Channels, Mp3AgainstLame, testing::Values(1, 2));

std::vector<uint8_t> Pcm16(std::initializer_list<int16_t> samples)
{
  std::vector<uint8_t> b;
  for (int16_t s : samples)
    Put16(b, uint16_t(s));
  return b;
}

// A 44-byte extensible "fmt " chunk with the given valid bits and sub-format tag.
std::vector<uint8_t> ExtensibleFmt(uint16_t channels, uint32_t rate, uint16_t bits, uint16_t validBits, uint16_t sub)
{
  std::vector<uint8_t> body;
  Put16(body, 0xFFFE);
  Put16(body, channels);
  Put32(body, rate);
  Put32(body, rate * channels * bits / 8u);
  Put16(body, uint16_t(channels * bits / 8u));
  Put16(body, bits);
  Put16(body, 22);
  Put16(body, validBits);
  Put32(body, 3);
  Put16(body, sub);
  const uint8_t guidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  body.insert(body.end(), guidTail, guidTail + 14);
  return Chunk("fmt ", body);
}

struct ByteCase
{
  const char* name;
  std::vector<uint8_t> bytes;
  bool ok;
  std::vector<float> left;  // expected samples when ok
};

std::vector<ByteCase> ByteCases()
{
  const auto fmt16 = FmtChunk(1, 1, 48000, 16);
  const auto data3 = Chunk("data", Pcm16({16384, -32768, 32767}));
  std::vector<ByteCase> cases;
  cases.push_back({"oddListChunkSkippedWithItsPad",
                   Riff({fmt16, Chunk("LIST", {1, 2, 3}), data3}),
                   true,
                   {0.5f, -1.0f, 32767.0f / 32768.0f}});
  cases.push_back({"dataBeforeFmt", Riff({data3, fmt16}), false, {}});
  {
    auto truncated = Riff({fmt16, data3});
    truncated.pop_back();
    cases.push_back({"truncatedData", truncated, false, {}});
  }
  cases.push_back({"rifx", Riff({fmt16, data3}, "RIFX"), false, {}});
  cases.push_back({"rf64", Riff({fmt16, data3}, "RF64"), false, {}});
  cases.push_back({"muLaw", Riff({FmtChunk(7, 1, 8000, 8), Chunk("data", {1, 2, 3, 4})}), false, {}});
  cases.push_back({"adpcm", Riff({FmtChunk(2, 1, 8000, 4), Chunk("data", {1, 2, 3, 4})}), false, {}});
  {
    std::vector<uint8_t> hugeData;
    PutId(hugeData, "data");
    Put32(hugeData, 0xFFFFFFF0u);
    hugeData.insert(hugeData.end(), {0, 0, 0, 0});
    cases.push_back({"dataSizeBeyondTheFile", Riff({fmt16, hugeData}), false, {}});
  }
  cases.push_back({"rate0", Riff({FmtChunk(1, 1, 0, 16), data3}), false, {}});
  cases.push_back({"rate1", Riff({FmtChunk(1, 1, 1, 16), data3}), false, {}});
  cases.push_back({"rateAbove768k", Riff({FmtChunk(1, 1, 800000, 16), data3}), false, {}});
  cases.push_back({"twelveBitWidth", Riff({FmtChunk(1, 1, 48000, 12), data3}), false, {}});
  cases.push_back(
    {"float64", Riff({FmtChunk(3, 1, 48000, 64), Chunk("data", std::vector<uint8_t>(16, 0))}), false, {}});
  cases.push_back({"noData", Riff({fmt16}), false, {}});
  cases.push_back({"shortFmt", Riff({Chunk("fmt ", {1, 0, 1, 0}), data3}), false, {}});
  cases.push_back(
    {"eightBit", Riff({FmtChunk(1, 1, 8000, 8), Chunk("data", {0x80, 0xFF, 0x00})}), true, {0.0f, 0.9921875f, -1.0f}});
  cases.push_back({"twentyFourBit",
                   Riff({FmtChunk(1, 1, 48000, 24), Chunk("data", {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F})}),
                   true,
                   {-1.0f, 8388607.0f / 8388608.0f}});
  {
    std::vector<uint8_t> floats;
    for (float f : {0.25f, std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity()})
    {
      uint32_t bits;
      std::memcpy(&bits, &f, 4);
      Put32(floats, bits);
    }
    cases.push_back({"floatNonFiniteBecomesSilence",
                     Riff({FmtChunk(3, 1, 48000, 32), Chunk("data", floats)}),
                     true,
                     {0.25f, 0.0f, 0.0f}});
  }
  {
    std::vector<uint8_t> data;
    Put32(data, 0x80000000u);
    Put32(data, 0x40000000u);
    cases.push_back({"extensible24In32ReadsAs32BitIntegers",
                     Riff({ExtensibleFmt(1, 48000, 32, 24, 1), Chunk("data", data)}),
                     true,
                     {-1.0f, 0.5f}});
  }
  cases.push_back({"extensibleWithoutExtension", Riff({FmtChunk(0xFFFE, 1, 48000, 16), data3}), false, {}});
  return cases;
}

TEST(ParseWavBytes, HandMadeFiles)
{
  for (const ByteCase& c : ByteCases())
  {
    SCOPED_TRACE(c.name);
    const DecodedAudio d = ParseWavBytes(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(d.ok, c.ok) << d.error;
    if (c.ok)
    {
      EXPECT_EQ(std::vector<float>(d.left.begin(), d.left.end()), c.left);
      EXPECT_EQ(std::vector<float>(d.right.begin(), d.right.end()), c.left);
    }
    else
    {
      EXPECT_TRUE(d.left.empty());
      EXPECT_FALSE(d.error.empty());
    }
  }
}

TEST(ParseWavFile, HandMadeFilesThroughTheFileSystemMatchTheBytes)
{
  const fs::path folder = ScratchFolder("bytes");
  for (const ByteCase& c : ByteCases())
  {
    const fs::path file = folder / (std::string(c.name) + ".wav");
    WriteBytes(file, c.bytes);
    EXPECT_EQ(ParseWavFile(file.string()).ok, c.ok) << c.name;
  }
}

TEST(ParseWavBytes, ReasonsNameTheProblem)
{
  const auto twelve = Riff({FmtChunk(1, 1, 48000, 12), Chunk("data", {1, 2, 3, 4})});
  EXPECT_NE(ParseWavBytes(twelve.data(), twelve.size()).error.find("12 bits"), std::string::npos);
  const auto mulaw = Riff({FmtChunk(7, 1, 8000, 8), Chunk("data", {1, 2})});
  EXPECT_NE(ParseWavBytes(mulaw.data(), mulaw.size()).error.find("format"), std::string::npos);
}

TEST(TryDrLibsDecode, ExtensionDecidesInLowerCase)
{
  const fs::path folder = ScratchFolder("extensions");
  const auto wav = Wav16({0.5f, -0.5f}, 1, 48000);
  for (const char* name : {"a.ogg", "a.aif", "a.m4a", "a.wav"})
  {
    WriteBytes(folder / name, wav);
    const DecodedAudio d = TryDrLibsDecode((folder / name).string());
    EXPECT_FALSE(d.ok) << name;
    EXPECT_EQ(d.error, "no decoder for the extension") << name;
  }
  WriteBytes(folder / "noextension", wav);
  EXPECT_EQ(TryDrLibsDecode((folder / "noextension").string()).error, "no extension");
  fs::create_directories(folder / "my.folder");
  WriteBytes(folder / "my.folder" / "file", wav);
  EXPECT_EQ(TryDrLibsDecode((folder / "my.folder" / "file").string()).error, "no decoder for the extension");
  // The right extension on the wrong contents is refused too.
  WriteBytes(folder / "fake.MP3", wav);
  WriteBytes(folder / "fake.flac", wav);
  EXPECT_FALSE(TryDrLibsDecode((folder / "fake.MP3").string()).ok);
  EXPECT_FALSE(TryDrLibsDecode((folder / "fake.flac").string()).ok);
}

TEST(ReadFileBytes, OnlyRegularFilesAndNeverBlocks)
{
  const fs::path folder = ScratchFolder("special");
  const fs::path fifo = folder / "pipe.wav";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto start = std::chrono::steady_clock::now();
  for (const fs::path& p : {fifo, folder, fs::path("/dev/zero"), folder / "missing.wav"})
  {
    EXPECT_TRUE(ReadFileBytes(p.string()).empty()) << p;
    EXPECT_FALSE(ParseWavFile(p.string()).ok) << p;
    EXPECT_FALSE(DecodeFlacFile(p.string()).ok) << p;
    EXPECT_FALSE(DecodeMp3File(p.string()).ok) << p;
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(ParseWavFile(fifo.string()).error, "not a regular file");

  WriteBytes(folder / "three", {1, 2, 3});
  EXPECT_EQ(ReadFileBytes((folder / "three").string()), (std::vector<uint8_t>{1, 2, 3}));
  WriteBytes(folder / "empty", {});
  EXPECT_TRUE(ReadFileBytes((folder / "empty").string()).empty());
}

TEST(DecodeCompressedBytes, GarbageAndTruncationFailCleanly)
{
  std::vector<uint8_t> garbage(4096);
  for (size_t i = 0; i < garbage.size(); ++i)
    garbage[i] = uint8_t(i * 37 + 11);
  EXPECT_FALSE(DecodeCompressedBytes(garbage.data(), garbage.size(), CompressedFormat::kFlac).ok);
  EXPECT_FALSE(DecodeCompressedBytes(nullptr, 0, CompressedFormat::kMp3).ok);
  const uint8_t flacMagicOnly[] = {'f', 'L', 'a', 'C', 0, 0, 0, 34};
  EXPECT_FALSE(DecodeCompressedBytes(flacMagicOnly, sizeof flacMagicOnly, CompressedFormat::kFlac).ok);
}
}  // namespace

namespace
{
// A WAV that is only its header: a "data" chunk of the declared size whose bytes are not there.
std::vector<uint8_t> HeaderOnlyWav(uint16_t channels, uint32_t rate, uint32_t dataBytes)
{
  auto bytes = Riff({FmtChunk(1, channels, rate, 16)});
  PutId(bytes, "data");
  Put32(bytes, dataBytes);
  return bytes;
}

bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }
}  // namespace

TEST(FrameLimit, LongFilesAreRefusedFromTheHeaderBeforeTheAudioIsRead)
{
  // Were the data read first, these header-only files would fail as truncated, not as too long.
  const fs::path folder = ScratchFolder("long");
  struct Case
  {
    const char* name;
    std::vector<uint8_t> bytes;
    float playbackRate;
    const char* reason;
  };
  // 130 million mono frames at 44.1 kHz fit the cap, but not once converted to 48 kHz.
  const uint32_t fitsOnlyUnconverted = 130000000u * 2u;
  for (const Case& c :
       {Case{"huge.wav", HeaderOnlyWav(2, 48000, 0xFFFFFFF0u), 0.0f, "too long: 372:49 of audio, at most 46:36"},
        Case{"converted.wav", HeaderOnlyWav(1, 44100, fitsOnlyUnconverted), 48000.0f, "too long"},
        Case{"unconverted.wav", HeaderOnlyWav(1, 44100, fitsOnlyUnconverted), 44100.0f,
             "data chunk longer than the file"}})
  {
    WriteBytes(folder / c.name, c.bytes);
    const DecodedAudio fromFile = ParseWavFile((folder / c.name).string(), c.playbackRate);
    const DecodedAudio fromBytes = ParseWavBytes(c.bytes.data(), c.bytes.size(), c.playbackRate);
    EXPECT_FALSE(fromFile.ok) << c.name;
    EXPECT_TRUE(StartsWith(fromFile.error, c.reason)) << c.name << ": " << fromFile.error;
    EXPECT_EQ(fromBytes.error, fromFile.error) << c.name;
  }
  EXPECT_EQ(MaxFileFrames(48000.0f, 0.0f), kMaxDecodedFrames);
  EXPECT_EQ(MaxFileFrames(48000.0f, 48000.4f), kMaxDecodedFrames);
  EXPECT_EQ(MaxFileFrames(96000.0f, 48000.0f), kMaxDecodedFrames) << "never more than the decoded cap";
  const uint64_t at44 = MaxFileFrames(44100.0f, 48000.0f);
  EXPECT_LE(ResampledLength(at44, 44100.0f, 48000.0f), kMaxDecodedFrames);
  EXPECT_GT(ResampledLength(at44 + 1, 44100.0f, 48000.0f), kMaxDecodedFrames);
}

namespace
{
// A FLAC file of `seconds` of a stereo tone at 48 kHz, made by sox and flac.
fs::path MakeFlac(const std::string& name, const char* seconds)
{
  const fs::path folder = ScratchFolder(name);
  const fs::path wav = folder / "tone.wav", flac = folder / "tone.flac";
  if (!RunTool({"sox", "-n", "-r", "48000", "-c", "2", "-b", "16", wav.string(), "synth", seconds, "sine", "440",
                "sine", "660"}) ||
      !RunTool({"flac", "-s", "-f", "-o", flac.string(), wav.string()}))
    return {};
  return flac;
}

// STREAMINFO's total sample count: the low 36 bits of the 8 bytes from offset 18, big-endian.
void SetDeclaredFrames(std::vector<uint8_t>& flac, uint64_t declared)
{
  flac[21] = uint8_t((flac[21] & 0xF0) | ((declared >> 32) & 0x0F));
  for (int k = 0; k < 4; ++k)
    flac[size_t(22 + k)] = uint8_t(declared >> (24 - 8 * k));
}
}  // namespace

TEST(FrameLimit, FlacWhoseHeaderDeclaresTooManyFramesIsRefusedBeforeDecoding)
{
  if (!HaveTool("sox") || !HaveTool("flac"))
    GTEST_SKIP() << "sox or flac is not installed";
  const fs::path folder = ScratchFolder("longflac");
  const fs::path wav = folder / "short.wav", flac = folder / "short.flac";
  ASSERT_TRUE(
    RunTool({"sox", "-n", "-r", "48000", "-c", "1", "-b", "16", wav.string(), "synth", "0.1", "sine", "440"}));
  ASSERT_TRUE(RunTool({"flac", "-s", "-f", "-o", flac.string(), wav.string()}));
  auto bytes = ReadBytes(flac);
  ASSERT_GT(bytes.size(), 42u);
  ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "fLaC");
  SetDeclaredFrames(bytes, uint64_t(1) << 34);
  WriteBytes(flac, bytes);
  const DecodedAudio d = DecodeFlacFile(flac.string());
  EXPECT_FALSE(d.ok);
  EXPECT_TRUE(StartsWith(d.error, "too long")) << d.error;
}

TEST(DecodedChannels, StorageIsTheLayerCapacityOnlyForAudioThatKeepsItsRateAndFits)
{
  struct Case
  {
    uint32_t rate;
    size_t frames;
    float playbackRate;
    uint64_t channelCapacity;
    size_t storage;
  };
  for (const Case& c : {Case{48000, 1000, 48000.0f, 5000, 5000}, Case{48000, 1000, 0.0f, 5000, 5000},
                        Case{48000, 1000, 48000.4f, 5000, 5000}, Case{44100, 1000, 48000.0f, 5000, 1000},
                        Case{48000, 6000, 48000.0f, 5000, 6000}, Case{48000, 1000, 48000.0f, 0, 1000}})
  {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.frames << " frames into " << c.channelCapacity);
    const auto bytes = Wav16(Sine(440.0f, c.frames, float(c.rate)), 1, c.rate);
    const DecodedAudio d = ParseWavBytes(bytes.data(), bytes.size(), c.playbackRate, c.channelCapacity);
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.left.size(), c.frames);
    EXPECT_EQ(d.left.capacity(), c.storage);
    EXPECT_EQ(d.right.capacity(), c.storage);
  }
  if (!HaveTool("sox") || !HaveTool("flac"))
    GTEST_SKIP() << "sox or flac is not installed";
  const fs::path flac = MakeFlac("storage", "0.5");
  ASSERT_FALSE(flac.empty());
  const DecodedAudio kept = DecodeFlacFile(flac.string(), 48000.0f, 30000);
  ASSERT_TRUE(kept.ok) << kept.error;
  EXPECT_EQ(kept.left.size(), 24000u);
  EXPECT_EQ(kept.left.capacity(), 30000u);
  EXPECT_EQ(DecodeFlacFile(flac.string(), 44100.0f, 30000).left.capacity(), 24000u);
  EXPECT_EQ(DecodeFlacFile(flac.string(), 48000.0f, 20000).left.capacity(), 24000u);
}

TEST(FrameLimit, FlacDecodesWhatItHoldsWhateverItsHeaderDeclares)
{
  if (!HaveTool("sox") || !HaveTool("flac"))
    GTEST_SKIP() << "sox or flac is not installed";
  const fs::path flac = MakeFlac("declared", "2");
  ASSERT_FALSE(flac.empty());
  const DecodedAudio truth = DecodeFlacFile(flac.string());
  ASSERT_TRUE(truth.ok) << truth.error;
  ASSERT_EQ(truth.left.size(), 96000u);
  const auto original = ReadBytes(flac);
  // No count (unknown: the channels grow as the frames come) and far too many for the bytes.
  for (uint64_t declared : {uint64_t(0), uint64_t(1) << 26})
  {
    SCOPED_TRACE(declared);
    auto bytes = original;
    SetDeclaredFrames(bytes, declared);
    const DecodedAudio d = DecodeCompressedBytes(bytes.data(), bytes.size(), CompressedFormat::kFlac);
    ASSERT_TRUE(d.ok) << d.error;
    if (declared > 0)
    {
      EXPECT_LT(d.left.capacity(), declared / 2) << "a lying header does not get the storage it claims";
    }
    ASSERT_EQ(d.left.size(), truth.left.size());
    EXPECT_TRUE(std::equal(d.left.begin(), d.left.end(), truth.left.begin()));
    EXPECT_TRUE(std::equal(d.right.begin(), d.right.end(), truth.right.begin()));
  }
}
