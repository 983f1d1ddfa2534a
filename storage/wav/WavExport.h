// Writing a region of stereo sample memory as a 16-bit PCM WAV file with the plain 44-byte header.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace Tessaloom
{
struct ExportRegion
{
  uint64_t first = 0;
  uint64_t last = 0;  // one past the final frame; empty when last <= first
  uint64_t Frames() const { return last > first ? last - first : 0; }
};

// The frames of n that the positions start and end (0..1, either order) cover: each is limited to 0..1 (a NaN
// counts as 1), the lower one is floored and the upper one ceiled on n in single precision.
ExportRegion ExportRegionOf(uint64_t n, float start, float end);

// A sample as signed 16 bits: limited to -1..1 and truncated from s x 32767, so -32768 never occurs. A NaN is
// silence (0) rather than full scale.
int16_t ToPcm16(float s);

// The 44-byte header for frames of 16-bit stereo at the rate truncated to an integer (at least 1).
void WriteWavHeader(uint8_t* header44, uint64_t frames, float sampleRate);

// The largest region one file can hold: its data size must fit the header's 32-bit fields.
inline constexpr uint64_t kMaxWavFrames = (0xFFFFFFFFull - 36) / 4;

// Writes the header and frames first..last-1 to an open file descriptor; false with a message on a write error.
bool WriteStereoWav16(int fd, const float* left, const float* right, ExportRegion region, float sampleRate,
                      std::string& error);

// Writes frames first..last-1 of left and right (which must hold at least last elements) to path through a
// private temporary that replaces path only when every byte reached the disk, so a full disk or a write error
// never leaves a truncated file behind. False with a message in error on any failure.
bool WriteStereoWav16(const std::filesystem::path& path, const float* left, const float* right, ExportRegion region,
                      float sampleRate, std::string& error);
}  // namespace Tessaloom
