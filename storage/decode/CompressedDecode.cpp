// FLAC and MP3 decoding through libsndfile's virtual I/O over the file's bytes, and the choice by extension.
#include "storage/decode/AudioDecode.h"

#include "platform/os/Files.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <sndfile.h>

namespace
{
DecodedAudio Fail(std::string why)
{
  DecodedAudio result;
  result.error = std::move(why);
  return result;
}

// The bytes libsndfile reads through the virtual I/O callbacks.
struct MemoryStream
{
  const uint8_t* data;
  sf_count_t size;
  sf_count_t pos;
};

sf_count_t StreamLength(void* user) { return static_cast<MemoryStream*>(user)->size; }

sf_count_t StreamSeek(sf_count_t offset, int whence, void* user)
{
  auto* s = static_cast<MemoryStream*>(user);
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
  auto* s = static_cast<MemoryStream*>(user);
  if (count <= 0 || s->pos >= s->size)
    return 0;
  const sf_count_t n = std::min(count, s->size - s->pos);
  std::copy_n(s->data + s->pos, size_t(n), static_cast<uint8_t*>(destination));
  s->pos += n;
  return n;
}

sf_count_t StreamWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t StreamTell(void* user) { return static_cast<MemoryStream*>(user)->pos; }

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

DecodedAudio DecodeFile(const std::string& path, CompressedFormat format)
{
  std::vector<uint8_t> bytes;
  const os::ReadStatus status = os::ReadRegularFile(path, kMaxAudioFileBytes, bytes);
  if (status != os::ReadStatus::kOk)
    return Fail(os::Describe(status));
  return DecodeCompressedBytes(bytes.data(), bytes.size(), format);
}
} // namespace

DecodedAudio DecodeCompressedBytes(const uint8_t* data, size_t size, CompressedFormat format)
{
  if (data == nullptr || size == 0)
    return Fail("empty");
  MemoryStream stream{data, sf_count_t(size), 0};
  SF_VIRTUAL_IO io{StreamLength, StreamSeek, StreamRead, StreamWrite, StreamTell};
  SF_INFO info{};
  SndFile file(sf_open_virtual(&io, SFM_READ, &info, &stream));
  if (file.Get() == nullptr)
    return Fail(sf_strerror(nullptr));
  const int major = info.format & SF_FORMAT_TYPEMASK;
  if ((format == CompressedFormat::kFlac && major != SF_FORMAT_FLAC) ||
      (format == CompressedFormat::kMp3 && major != SF_FORMAT_MPEG))
    return Fail("the contents are not of the format the extension names");
  if (info.channels < 1 || info.channels > 255)
    return Fail("channel count " + std::to_string(info.channels) + " out of range");
  const float rate = float(info.samplerate);
  if (rate < kMinFileSampleRate || rate > kMaxFileSampleRate)
    return Fail("sample rate " + std::to_string(info.samplerate) + " Hz out of range");

  // The declared length only sizes the first reservation, bounded by what the bytes can hold; the decoded frames
  // themselves decide the result, up to the cap.
  const uint64_t bound = std::min<uint64_t>(kMaxDecodedFrames, uint64_t(size) * kMaxFramesPerByte);
  const uint64_t declared = info.frames > 0 ? uint64_t(info.frames) : 0;
  DecodedAudio result;
  result.left.reserve(size_t(std::min(declared, bound)));
  result.right.reserve(size_t(std::min(declared, bound)));

  const size_t channels = size_t(info.channels);
  constexpr size_t kBlockFrames = 4096;
  std::vector<float> block(kBlockFrames * channels);
  for (;;)
  {
    const sf_count_t got = sf_readf_float(file.Get(), block.data(), sf_count_t(kBlockFrames));
    if (got <= 0)
      break;
    if (result.left.size() + uint64_t(got) > bound)
      return Fail("too long");
    for (sf_count_t i = 0; i < got; ++i)
    {
      const float* frame = block.data() + size_t(i) * channels;
      const float l = std::isfinite(frame[0]) ? frame[0] : 0.0f;
      const float r = channels > 1 ? (std::isfinite(frame[1]) ? frame[1] : 0.0f) : l;
      result.left.push_back(l);
      result.right.push_back(r);
    }
  }
  if (sf_error(file.Get()) != SF_ERR_NO_ERROR)
    return Fail(sf_strerror(file.Get()));
  if (result.left.empty())
    return Fail("no audio frames");
  result.sampleRate = rate;
  result.ok = true;
  return result;
}

DecodedAudio DecodeFlacFile(const std::string& path) { return DecodeFile(path, CompressedFormat::kFlac); }
DecodedAudio DecodeMp3File(const std::string& path) { return DecodeFile(path, CompressedFormat::kMp3); }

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

DecodedAudio TryDrLibsDecode(const std::string& path)
{
  const std::string extension = LowerCaseExtension(path);
  if (extension.empty())
    return Fail("no extension");
  if (extension == ".mp3")
    return DecodeMp3File(path);
  if (extension == ".flac")
    return DecodeFlacFile(path);
  return Fail("no decoder for the extension");
}
