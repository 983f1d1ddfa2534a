// The WAV parser: RIFF chunks in file order, integer and float PCM, the extensible format's sub-format.
#include "storage/decode/AudioDecode.h"

#include "platform/os/Files.h"
#include "storage/decode/ByteSource.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p)
{
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

struct WavFormat
{
  uint16_t tag = 0;
  uint16_t channels = 0;
  uint32_t sampleRate = 0;
  uint16_t bits = 0;
};

// Reads the fields of one "fmt " chunk; false when it is too short to hold them.
bool ReadFormat(const uint8_t* chunk, uint64_t size, WavFormat& format)
{
  if (size < 16)
    return false;
  format.tag = U16(chunk);
  format.channels = U16(chunk + 2);
  format.sampleRate = U32(chunk + 4);
  format.bits = U16(chunk + 14);
  if (format.tag == 0xFFFE && size >= 40 && U16(chunk + 16) >= 22)
  {
    const uint16_t validBits = U16(chunk + 18);
    format.tag = U16(chunk + 24);  // the sub-format identifier's first two bytes
    if (validBits != 0 && validBits > format.bits)
      format.bits = validBits;
  }
  return true;
}

float Float32(const uint8_t* p)
{
  float value;
  std::memcpy(&value, p, sizeof value);
  // A stored NaN or infinity would poison every stage downstream; silence is the safe reading.
  return std::isfinite(value) ? value : 0.0f;
}
float Int8(const uint8_t* p) { return float(int(p[0]) - 128) * 0x1p-7f; }
float Int16(const uint8_t* p) { return float(int16_t(U16(p))) * 0x1p-15f; }
float Int24(const uint8_t* p)
{
  const int32_t v = int32_t((uint32_t(p[0]) << 8) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 24)) >> 8;
  return float(v) * 0x1p-23f;
}
float Int32(const uint8_t* p) { return float(int32_t(U32(p))) * 0x1p-31f; }

// Converts `count` interleaved frames of `stride` bytes into the two channels; one loop per encoding, so that the
// compiler sees a plain loop of loads and stores.
template <float (*Read)(const uint8_t*)> void Split(const uint8_t* frames, uint64_t count, uint64_t stride,
                                                    uint64_t bytesPerSample, bool stereo, float* left, float* right)
{
  if (stereo)
    for (uint64_t k = 0; k < count; ++k)
    {
      left[k] = Read(frames + k * stride);
      right[k] = Read(frames + k * stride + bytesPerSample);
    }
  else
    for (uint64_t k = 0; k < count; ++k)
      left[k] = right[k] = Read(frames + k * stride);
}

using SplitFunction = void (*)(const uint8_t*, uint64_t, uint64_t, uint64_t, bool, float*, float*);

SplitFunction SplitFor(const WavFormat& format)
{
  if (format.tag == 3)
    return Split<Float32>;
  switch (format.bits)
  {
    case 8: return Split<Int8>;
    case 16: return Split<Int16>;
    case 24: return Split<Int24>;
    default: return Split<Int32>;
  }
}

// The data chunk's header facts checked before any of its bytes are read, then the samples read in blocks.
DecodedAudio ReadData(const ByteSource& source, uint64_t offset, uint64_t size, const WavFormat& format,
                      float playbackRate, uint64_t channelCapacity)
{
  if (format.tag != 1 && format.tag != 3)
    return DecodeFailure("unsupported format tag " + std::to_string(format.tag));
  const bool supported = format.tag == 1
                           ? (format.bits == 8 || format.bits == 16 || format.bits == 24 || format.bits == 32)
                           : format.bits == 32;
  if (!supported)
    return DecodeFailure("unsupported sample width of " + std::to_string(format.bits) + " bits");
  const float rate = float(format.sampleRate);
  if (rate < kMinFileSampleRate || rate > kMaxFileSampleRate)
    return DecodeFailure("sample rate " + std::to_string(format.sampleRate) + " Hz out of range");
  const uint64_t bytesPerSample = format.bits / 8u;
  const uint64_t stride = bytesPerSample * format.channels;
  const uint64_t frames = size / stride;
  if (frames == 0)
    return DecodeFailure("no whole frame in the data chunk");
  const uint64_t limit = MaxFileFrames(rate, playbackRate);
  if (frames > limit)
    return DecodeFailure(TooLongReason(frames, rate, limit));
  if (size > source.Size() - offset)
    return DecodeFailure("data chunk longer than the file");

  // The channels are written only where the audio goes; their storage comes zeroed and is not filled beforehand.
  DecodedAudio result;
  const auto storage = size_t(ChannelStorageFrames(frames, rate, playbackRate, channelCapacity));
  result.left.reserve(storage);
  result.right.reserve(storage);
  result.left.resize(size_t(frames));
  result.right.resize(size_t(frames));
  const SplitFunction split = SplitFor(format);
  // About 64 KiB of whole frames at a time (a frame of 65535 channels of 32 bits is larger; then one at a time).
  const uint64_t blockFrames = std::max<uint64_t>(1, (uint64_t(1) << 16) / stride);
  std::vector<uint8_t> block(size_t(blockFrames * stride));
  for (uint64_t first = 0; first < frames; first += blockFrames)
  {
    const uint64_t count = std::min(blockFrames, frames - first);
    if (!source.Read(offset + first * stride, block.data(), size_t(count * stride)))
      return DecodeFailure("the file could not be read to its end");
    split(block.data(), count, stride, bytesPerSample, format.channels > 1, result.left.data() + first,
          result.right.data() + first);
  }
  result.sampleRate = rate;
  result.ok = true;
  return result;
}

DecodedAudio ParseWav(const ByteSource& source, float playbackRate, uint64_t channelCapacity)
{
  const uint64_t size = source.Size();
  uint8_t head[12];
  if (size < 12 || !source.Read(0, head, 12) || std::memcmp(head, "RIFF", 4) != 0 ||
      std::memcmp(head + 8, "WAVE", 4) != 0)
    return DecodeFailure("not a RIFF/WAVE file");
  WavFormat format;
  uint64_t pos = 12;
  while (pos + 8 <= size)
  {
    uint8_t header[8];
    if (!source.Read(pos, header, 8))
      return DecodeFailure("the file could not be read to its end");
    const uint64_t chunkSize = U32(header + 4);
    const uint64_t body = pos + 8;
    const uint64_t available = size - body;
    if (std::memcmp(header, "fmt ", 4) == 0)
    {
      // The fields read lie within the first 40 bytes; the rest of a longer chunk is not needed.
      uint8_t fields[40];
      const size_t wanted = size_t(std::min<uint64_t>(chunkSize, sizeof fields));
      if (chunkSize > available || !source.Read(body, fields, wanted) || !ReadFormat(fields, chunkSize, format))
        return DecodeFailure("malformed fmt chunk");
    }
    else if (std::memcmp(header, "data", 4) == 0)
    {
      if (chunkSize == 0 || format.channels == 0 || format.bits == 0)
        return DecodeFailure("data chunk without a usable fmt chunk before it");
      return ReadData(source, body, chunkSize, format, playbackRate, channelCapacity);
    }
    pos = body + chunkSize + (chunkSize & 1);
  }
  return DecodeFailure("no data chunk");
}
}  // namespace

DecodedAudio ParseWavBytes(const uint8_t* data, size_t size, float playbackRate, uint64_t channelCapacity)
{
  return ParseWav(MemoryBytes(data, size), playbackRate, channelCapacity);
}

DecodedAudio ParseWavFile(const std::string& path, float playbackRate, uint64_t channelCapacity)
{
  // Chunk headers are read where they lie and the audio only once the data chunk's header has been checked, so a
  // file that is too long is refused without reading it, and an MP3 or FLAC file is not read twice.
  os::RegularFile file;
  const os::ReadStatus status = file.Open(path);
  if (status != os::ReadStatus::kOk)
    return DecodeFailure(os::Describe(status));
  if (file.Size() == 0)
    return DecodeFailure(os::Describe(os::ReadStatus::kEmpty));
  return ParseWav(FileBytes(file), playbackRate, channelCapacity);
}

std::vector<uint8_t> ReadFileBytes(const std::string& path)
{
  std::vector<uint8_t> bytes;
  os::ReadRegularFile(path, kMaxAudioFileBytes, bytes);
  return bytes;
}
