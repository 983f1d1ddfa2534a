// 16-bit stereo WAV writing: region rounding, sample conversion, header and a checked atomic write.
#include "storage/wav/WavExport.h"

#include "platform/os/AtomicFile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

namespace Tessaloom
{
namespace
{
// Turns a stretch of two float channels into a 16-bit stereo WAV file. ExportRegionOf converts
// relative positions into a half-open frame range, which RegionProblem checks before anything is
// written. WriteFrames then sends the header and interleaved samples through a file descriptor;
// both public writers use it, one on an open descriptor and one inside an atomic file replacement.
// Failures come back as text, taken from errno where it was set.
float LimitPosition(float v)
{
  if (!(v <= 1.0f))
    return 1.0f;
  return std::max(v, 0.0f);
}

void Put16(uint8_t* p, uint16_t v)
{
  p[0] = uint8_t(v & 0xFF);
  p[1] = uint8_t(v >> 8);
}

void Put32(uint8_t* p, uint32_t v)
{
  for (int i = 0; i < 4; ++i)
    p[i] = uint8_t((v >> (8 * i)) & 0xFF);
}
}  // namespace

// Rounds outward so that partly covered frames are included: n = 10 with 0.25 and 0.75 gives
// floor(2.5) = 2 and ceil(7.5) = 8, frames 2 to 7. Swapped positions give the same region. The
// limits against n matter because a large n may round up when converted to float.
ExportRegion ExportRegionOf(uint64_t n, float start, float end)
{
  const float a = LimitPosition(start);
  const float b = LimitPosition(end);
  const float lo = std::min(a, b);
  const float hi = std::max(a, b);
  const float count = static_cast<float>(n);
  const auto first = std::min(n, static_cast<uint64_t>(std::floor(count * lo)));
  const auto upper = static_cast<uint64_t>(std::ceil(count * hi));
  return {first, std::min(n, std::max(first, upper))};
}

int16_t ToPcm16(float s)
{
  // NaN would pass through clamp, and converting it to an integer is undefined, so it becomes
  // silence.
  if (std::isnan(s))
    return 0;
  const float limited = std::clamp(s, -1.0f, 1.0f);
  // Scaling by 32767 keeps both ends in range: 1.0 gives 32767, -1.0 gives -32767, and 0.5 gives
  // 16383 after truncation.
  return static_cast<int16_t>(std::trunc(limited * 32767.0f));
}

void WriteWavHeader(uint8_t* h, uint64_t frames, float sampleRate)
{
  const auto data = static_cast<uint32_t>(std::min(frames, kMaxWavFrames) * 4);
  // The upper limit keeps rate * 4 at or below 4,000,000,000, which still fits the 32-bit
  // byte-rate field. A NaN or infinite rate becomes 1.
  const float limitedRate = std::isfinite(sampleRate) ? std::clamp(sampleRate, 1.0f, 1.0e9f) : 1.0f;
  const auto rate = static_cast<uint32_t>(limitedRate);
  std::memcpy(h, "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 plus the data. For 1000 frames,
  // data is 4000 and this field 4036.
  Put32(h + 4, 36 + data);
  std::memcpy(h + 8, "WAVE", 4);
  std::memcpy(h + 12, "fmt ", 4);
  Put32(h + 16, 16);
  Put16(h + 20, 1);
  Put16(h + 22, 2);
  Put32(h + 24, rate);
  Put32(h + 28, rate * 4);
  Put16(h + 32, 4);
  Put16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  Put32(h + 40, data);
}

namespace
{
// Checks shared by both writers; empty when the region can be written.
std::string RegionProblem(const float* left, const float* right, ExportRegion region)
{
  if (region.Frames() == 0 || left == nullptr || right == nullptr)
    return "nothing to export";
  if (region.Frames() > kMaxWavFrames)
    return "region too long for a WAV file";
  return {};
}

bool WriteFrames(int fd, const float* left, const float* right, ExportRegion region, float sampleRate)
{
  std::array<uint8_t, 44> header{};
  WriteWavHeader(header.data(), region.Frames(), sampleRate);
  if (!os::WriteAll(fd, header.data(), header.size()))
    return false;
  constexpr uint64_t kChunkFrames = 8192;
  // One 32768-byte buffer is reused for each block, so memory use does not grow with the region's
  // length.
  std::vector<uint8_t> chunk(kChunkFrames * 4);
  for (uint64_t at = region.first; at < region.last;)
  {
    // The last block may be shorter: 10000 frames are written as 8192 and then 1808.
    const uint64_t count = std::min(kChunkFrames, region.last - at);
    for (uint64_t i = 0; i < count; ++i)
    {
      Put16(&chunk[i * 4], static_cast<uint16_t>(ToPcm16(left[at + i])));
      Put16(&chunk[i * 4 + 2], static_cast<uint16_t>(ToPcm16(right[at + i])));
    }
    if (!os::WriteAll(fd, chunk.data(), count * 4))
      return false;
    at += count;
  }
  return true;
}

std::string ErrorText(int cause) { return cause != 0 ? std::strerror(cause) : "the file could not be written"; }
}  // namespace

bool WriteStereoWav16(int fd, const float* left, const float* right, ExportRegion region, float sampleRate,
                      std::string& error)
{
  error = RegionProblem(left, right, region);
  if (!error.empty())
    return false;
  // Cleared so an old error is not reported as the cause of this failure.
  errno = 0;
  if (WriteFrames(fd, left, right, region, sampleRate))
    return true;
  error = ErrorText(errno);
  return false;
}

bool WriteStereoWav16(const std::filesystem::path& path, const float* left, const float* right, ExportRegion region,
                      float sampleRate, std::string& error)
{
  if (path.empty())
  {
    error = "no file name";
    return false;
  }
  error = RegionProblem(left, right, region);
  if (!error.empty())
    return false;
  int writeErrno = 0;
  const auto fill = [&](int fd)
  {
    errno = 0;
    const bool written = WriteFrames(fd, left, right, region, sampleRate);
    // Saved right here, because work done after the callback returns may change errno.
    if (!written)
      writeErrno = errno;
    return written;
  };
  errno = 0;
  if (os::WriteFileAtomically(path, os::AtomicWriteMode::Replace, fill) == os::AtomicWriteResult::Written)
    return true;
  // An error from writing the samples takes precedence; otherwise errno from the surrounding file
  // steps is used.
  error = ErrorText(writeErrno != 0 ? writeErrno : errno);
  return false;
}
}  // namespace Tessaloom
