// The WAV parser: RIFF chunks in file order, integer and float PCM, the extensible format's sub-format.
#include "storage/decode/AudioDecode.h"

#include "platform/os/Files.h"

#include <cmath>
#include <cstring>

namespace
{
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }

DecodedAudio Fail(std::string why)
{
  DecodedAudio result;
  result.error = std::move(why);
  return result;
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

float ReadSample(const uint8_t* p, const WavFormat& format)
{
  if (format.tag == 3)
  {
    float value;
    std::memcpy(&value, p, sizeof value);
    // A stored NaN or infinity would poison every stage downstream; silence is the safe reading.
    return std::isfinite(value) ? value : 0.0f;
  }
  switch (format.bits)
  {
  case 8: return float(int(p[0]) - 128) * 0x1p-7f;
  case 16: return float(int16_t(U16(p))) * 0x1p-15f;
  case 24:
  {
    const int32_t v = int32_t((uint32_t(p[0]) << 8) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 24)) >> 8;
    return float(v) * 0x1p-23f;
  }
  default: return float(int32_t(U32(p))) * 0x1p-31f;
  }
}

DecodedAudio ConvertData(const uint8_t* data, uint64_t size, const WavFormat& format)
{
  if (format.tag != 1 && format.tag != 3)
    return Fail("unsupported format tag " + std::to_string(format.tag));
  const bool supported = format.tag == 1 ? (format.bits == 8 || format.bits == 16 || format.bits == 24 || format.bits == 32)
                                         : format.bits == 32;
  if (!supported)
    return Fail("unsupported sample width of " + std::to_string(format.bits) + " bits");
  const float rate = float(format.sampleRate);
  if (rate < kMinFileSampleRate || rate > kMaxFileSampleRate)
    return Fail("sample rate " + std::to_string(format.sampleRate) + " Hz out of range");
  const uint64_t bytesPerSample = format.bits / 8u;
  const uint64_t stride = bytesPerSample * format.channels;
  const uint64_t frames = size / stride;
  if (frames == 0)
    return Fail("no whole frame in the data chunk");
  if (frames > kMaxDecodedFrames)
    return Fail("too long");

  DecodedAudio result;
  result.left.resize(size_t(frames));
  result.right.resize(size_t(frames));
  for (uint64_t i = 0; i < frames; ++i)
  {
    const uint8_t* frame = data + i * stride;
    result.left[size_t(i)] = ReadSample(frame, format);
    result.right[size_t(i)] = format.channels > 1 ? ReadSample(frame + bytesPerSample, format) : result.left[size_t(i)];
  }
  result.sampleRate = rate;
  result.ok = true;
  return result;
}
} // namespace

DecodedAudio ParseWavBytes(const uint8_t* data, size_t size)
{
  if (data == nullptr || size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0)
    return Fail("not a RIFF/WAVE file");
  WavFormat format;
  uint64_t pos = 12;
  while (pos + 8 <= size)
  {
    const uint8_t* id = data + pos;
    const uint64_t chunkSize = U32(data + pos + 4);
    const uint64_t body = pos + 8;
    const uint64_t available = size - body;
    if (std::memcmp(id, "fmt ", 4) == 0)
    {
      if (chunkSize > available || !ReadFormat(data + body, chunkSize, format))
        return Fail("malformed fmt chunk");
    }
    else if (std::memcmp(id, "data", 4) == 0)
    {
      if (chunkSize == 0 || format.channels == 0 || format.bits == 0)
        return Fail("data chunk without a usable fmt chunk before it");
      if (chunkSize > available)
        return Fail("data chunk longer than the file");
      return ConvertData(data + body, chunkSize, format);
    }
    pos = body + chunkSize + (chunkSize & 1);
  }
  return Fail("no data chunk");
}

DecodedAudio ParseWavFile(const std::string& path)
{
  // Only the header is read at first, so an MP3 or FLAC file is not read twice.
  std::vector<uint8_t> head;
  const os::ReadStatus status = os::ReadRegularFileHead(path, 12, head);
  if (status != os::ReadStatus::kOk)
    return Fail(os::Describe(status));
  if (head.size() < 12 || std::memcmp(head.data(), "RIFF", 4) != 0 || std::memcmp(head.data() + 8, "WAVE", 4) != 0)
    return Fail("not a RIFF/WAVE file");
  std::vector<uint8_t> bytes;
  const os::ReadStatus whole = os::ReadRegularFile(path, kMaxAudioFileBytes, bytes);
  if (whole != os::ReadStatus::kOk)
    return Fail(os::Describe(whole));
  return ParseWavBytes(bytes.data(), bytes.size());
}

std::vector<uint8_t> ReadFileBytes(const std::string& path)
{
  std::vector<uint8_t> bytes;
  os::ReadRegularFile(path, kMaxAudioFileBytes, bytes);
  return bytes;
}
