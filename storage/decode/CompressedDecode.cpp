// FLAC and MP3 decoding through libsndfile's virtual I/O over the file or its bytes, and the choice by extension.
#include "storage/decode/AudioDecode.h"

#include "platform/os/Files.h"
#include "storage/decode/ByteSource.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <sndfile.h>

namespace
{
// Where libsndfile stands in the bytes it reads through the virtual I/O callbacks.
struct Stream
{
  const ByteSource* source;
  sf_count_t size;
  sf_count_t pos;
};

sf_count_t StreamLength(void* user) { return static_cast<Stream*>(user)->size; }

sf_count_t StreamSeek(sf_count_t offset, int whence, void* user)
{
  auto* s = static_cast<Stream*>(user);
  sf_count_t base = 0;
  if (whence == SEEK_CUR)
    base = s->pos;
  else if (whence == SEEK_END)
    base = s->size;
  else if (whence != SEEK_SET)
    return -1;
  if ((offset > 0 && base > s->size - offset) || base + offset < 0)
    return -1;
  s->pos = base + offset;
  return s->pos;
}

sf_count_t StreamRead(void* destination, sf_count_t count, void* user)
{
  auto* s = static_cast<Stream*>(user);
  if (count <= 0 || s->pos >= s->size)
    return 0;
  const sf_count_t n = std::min(count, s->size - s->pos);
  if (!s->source->Read(uint64_t(s->pos), static_cast<uint8_t*>(destination), size_t(n)))
    return 0;
  s->pos += n;
  return n;
}

sf_count_t StreamWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t StreamTell(void* user) { return static_cast<Stream*>(user)->pos; }

class SndFile
{
public:
  explicit SndFile(SNDFILE* file) : mFile(file) {}
  ~SndFile()
  {
    if (mFile)
      sf_close(mFile);
  }
  SndFile(const SndFile&) = delete;
  SndFile& operator=(const SndFile&) = delete;
  SNDFILE* Get() const { return mFile; }

private:
  SNDFILE* mFile;
};

// A compressed stream can hold far more frames per byte than any real encoder makes (silence in FLAC packs about a
// thousand frames into a byte); beyond this ratio the header is lying.
constexpr uint64_t kMaxFramesPerByte = 4096;
// The most frames reserved up front on a header's word alone, about six minutes at 44.1 kHz (64 MiB a channel);
// a longer stream grows the channels as its frames arrive.
constexpr uint64_t kMaxReservedFrames = uint64_t(1) << 24;

DecodedAudio Decode(const ByteSource& source, CompressedFormat format, float playbackRate, uint64_t channelCapacity)
{
  const uint64_t size = source.Size();
  if (size == 0)
    return DecodeFailure("empty");
  if (size > kMaxAudioFileBytes)
    return DecodeFailure("too large");
  Stream stream{&source, sf_count_t(size), 0};
  SF_VIRTUAL_IO io{StreamLength, StreamSeek, StreamRead, StreamWrite, StreamTell};
  SF_INFO info{};
  SndFile file(sf_open_virtual(&io, SFM_READ, &info, &stream));
  if (file.Get() == nullptr)
  {
    const char* why = sf_strerror(nullptr);
    return DecodeFailure(why != nullptr && *why != '\0' ? why : "not a readable audio stream");
  }
  const int major = info.format & SF_FORMAT_TYPEMASK;
  if ((format == CompressedFormat::kFlac && major != SF_FORMAT_FLAC) ||
      (format == CompressedFormat::kMp3 && major != SF_FORMAT_MPEG))
    return DecodeFailure("the contents are not of the format the extension names");
  if (info.channels < 1 || info.channels > 255)
    return DecodeFailure("channel count " + std::to_string(info.channels) + " out of range");
  const float rate = float(info.samplerate);
  if (rate < kMinFileSampleRate || rate > kMaxFileSampleRate)
    return DecodeFailure("sample rate " + std::to_string(info.samplerate) + " Hz out of range");

  // A length the header states is checked before any audio is decoded; it also sizes the channels' storage, bounded
  // by what the bytes can hold and by kMaxReservedFrames. The decoded frames themselves decide the result, up to the
  // limit.
  const uint64_t limit = MaxFileFrames(rate, playbackRate);
  const uint64_t declared = info.frames > 0 && info.frames != SF_COUNT_MAX ? uint64_t(info.frames) : 0;
  if (declared > limit)
    return DecodeFailure(TooLongReason(declared, rate, limit));
  const uint64_t bound = std::min<uint64_t>(limit, size * kMaxFramesPerByte);
  const uint64_t expected = std::min({declared, bound, kMaxReservedFrames});
  DecodedAudio result;
  const auto storage = size_t(ChannelStorageFrames(expected, rate, playbackRate, channelCapacity));
  result.left.reserve(storage);
  result.right.reserve(storage);

  // Each block is split straight into the channels, which grow (without being filled) by the block's frames.
  const size_t channels = size_t(info.channels);
  constexpr size_t kBlockFrames = 4096;
  std::vector<float> block(kBlockFrames * channels);
  for (;;)
  {
    const sf_count_t got = sf_readf_float(file.Get(), block.data(), sf_count_t(kBlockFrames));
    if (got <= 0)
      break;
    const size_t first = result.left.size();
    if (first + uint64_t(got) > bound)
      return DecodeFailure(first + uint64_t(got) > limit ? TooLongReason(first + uint64_t(got), rate, limit)
                                                         : "more frames than the file's size can hold");
    result.left.resize(first + size_t(got));
    result.right.resize(first + size_t(got));
    float* left = result.left.data() + first;
    float* right = result.right.data() + first;
    for (size_t i = 0; i < size_t(got); ++i)
    {
      const float* frame = block.data() + i * channels;
      const float l = std::isfinite(frame[0]) ? frame[0] : 0.0f;
      left[i] = l;
      right[i] = channels > 1 ? (std::isfinite(frame[1]) ? frame[1] : 0.0f) : l;
    }
  }
  if (sf_error(file.Get()) != SF_ERR_NO_ERROR)
  {
    const char* why = sf_strerror(file.Get());
    return DecodeFailure(why != nullptr && *why != '\0' ? why : "decoding failed");
  }
  if (result.left.empty())
    return DecodeFailure("no audio frames");
  result.sampleRate = rate;
  result.ok = true;
  return result;
}

DecodedAudio DecodeFile(const std::string& path, CompressedFormat format, float playbackRate, uint64_t channelCapacity)
{
  os::RegularFile file;
  const os::ReadStatus status = file.Open(path);
  if (status != os::ReadStatus::kOk)
    return DecodeFailure(os::Describe(status));
  return Decode(FileBytes(file), format, playbackRate, channelCapacity);
}
}  // namespace

DecodedAudio DecodeCompressedBytes(const uint8_t* data, size_t size, CompressedFormat format, float playbackRate,
                                   uint64_t channelCapacity)
{
  return Decode(MemoryBytes(data, size), format, playbackRate, channelCapacity);
}

DecodedAudio DecodeFlacFile(const std::string& path, float playbackRate, uint64_t channelCapacity)
{
  return DecodeFile(path, CompressedFormat::kFlac, playbackRate, channelCapacity);
}
DecodedAudio DecodeMp3File(const std::string& path, float playbackRate, uint64_t channelCapacity)
{
  return DecodeFile(path, CompressedFormat::kMp3, playbackRate, channelCapacity);
}

std::string LowerCaseExtension(const std::string& path)
{
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos)
    return {};
  std::string extension = path.substr(dot);
  for (char& c : extension)
    c = char(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

DecodedAudio TryDrLibsDecode(const std::string& path, float playbackRate, uint64_t channelCapacity)
{
  const std::string extension = LowerCaseExtension(path);
  if (extension.empty())
    return DecodeFailure("no extension");
  if (extension == ".mp3")
    return DecodeMp3File(path, playbackRate, channelCapacity);
  if (extension == ".flac")
    return DecodeFlacFile(path, playbackRate, channelCapacity);
  return DecodeFailure("no decoder for the extension");
}
