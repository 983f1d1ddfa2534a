// Checking the knob face images, compiled in or read from a resources folder.
#include "ui/controls/KnobFaceImages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace TessaloomUI
{
namespace
{
// Fills two sets of 66 PNGs, read from a folder or copied from compiled-in arrays, through one
// template, fromSource(), that takes a reader callable. A set is kept whole or emptied, and the
// first problem met stays in error_. Loading checks just the PNG header; image() decodes an entry
// on its first request and keeps the outcome. That cache is written from a const method without a
// lock, so calls on one object must not overlap between threads.
constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// The whole file, or nothing (with the reason) when it is missing, not a regular file, too large or short.
std::optional<std::vector<unsigned char>> readCappedFile(const std::string& path, std::size_t cap, std::string& why)
{
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
  {
    why = path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  std::optional<std::vector<unsigned char>> result;
  struct stat info
  {
  };
  // The checks run on the open descriptor, so they describe the very file that is read below. A
  // directory can be opened read-only too, and is turned away here.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    why = path + ": not a regular file";
  else if (info.st_size <= 0 || static_cast<std::size_t>(info.st_size) > cap)
    why = path + ": size " + std::to_string(info.st_size) + " outside 1.." + std::to_string(cap);
  else
  {
    std::vector<unsigned char> bytes(static_cast<std::size_t>(info.st_size));
    std::size_t got = 0;
    while (got < bytes.size())
    {
      // read() may deliver less than asked, so each pass continues at got. A return of 0 before
      // the end means the file shrank after fstat(), which ends as a short read.
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        break;
      got += static_cast<std::size_t>(n);
    }
    if (got == bytes.size())
      result = std::move(bytes);
    else
      why = path + ": short read";
  }
  ::close(fd);
  return result;
}

uint32_t bigEndian32(const unsigned char* p)
{
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// A PNG whose header chunk gives the expected size; the pixels are checked when the entry is first decoded.
bool hasExpectedHeader(const std::vector<unsigned char>& bytes)
{
  // 33 bytes are the signature (8) plus a whole IHDR chunk: length 4, type 4, data 13, checksum 4.
  // Testing the size first keeps the reads at offsets 12, 16 and 20 inside the buffer.
  if (bytes.size() < 33 || std::memcmp(bytes.data(), kPngSignature, 8) != 0 ||
      std::memcmp(bytes.data() + 12, "IHDR", 4) != 0)
    return false;
  return bigEndian32(bytes.data() + 16) == KnobFaceImages::kImageSize &&
         bigEndian32(bytes.data() + 20) == KnobFaceImages::kImageSize;
}
}  // namespace

std::string KnobFaceImages::entryPath(bool light, int entry)
{
  char name[64];
  std::snprintf(name, sizeof(name), "knob_faces/%s/face_%02d.png", light ? "light" : "dark", entry);
  return name;
}

// A reader must set why whenever it returns nothing: success is judged by why being empty, and the
// bytes are then dereferenced. The definition stands in this .cpp, so its callers must too.
template <typename Read> std::unique_ptr<KnobFaceImages> KnobFaceImages::fromSource(Read read)
{
  auto images = std::make_unique<KnobFaceImages>();
  for (const bool light : {true, false})
  {
    auto& set = images->sets_[light ? 0 : 1];
    bool complete = true;
    for (int i = 0; i < kEntryCount && complete; ++i)
    {
      std::string why;
      std::string name;
      auto bytes = read(light, i, name, why);
      if (bytes && !hasExpectedHeader(*bytes))
        why = name + ": not a " + std::to_string(kImageSize) + " x " + std::to_string(kImageSize) + " PNG";
      if (!why.empty())
      {
        complete = false;
        if (images->error_.empty())
          images->error_ = why;
        break;
      }
      set[i].bytes = std::move(*bytes);
    }
    if (!complete)
      set = {};  // half a set is of no use, and its memory is not kept
    images->complete_[light ? 0 : 1] = complete;
  }
  if (!images->error_.empty())
    std::fprintf(stderr, "[KnobFaces] vector faces instead of images: %s\n", images->error_.c_str());
  return images;
}

std::unique_ptr<KnobFaceImages> KnobFaceImages::load(const std::string& resourcesFolder)
{
  // With an empty folder the joined path would start with "/" and point at the file system root.
  if (resourcesFolder.empty())
  {
    auto images = std::make_unique<KnobFaceImages>();
    images->error_ = "no resources folder";
    return images;
  }
  return fromSource(
    [&](bool light, int entry, std::string& name, std::string& why)
    {
      name = resourcesFolder + "/" + entryPath(light, entry);
      return readCappedFile(name, kMaxFileBytes, why);
    });
}

std::unique_ptr<KnobFaceImages> KnobFaceImages::fromEmbedded()
{
  return fromSource(
    [](bool light, int entry, std::string& name, std::string&) -> std::optional<std::vector<unsigned char>>
    {
      // This reader never sets why, so the header check alone can fail an entry. The bytes are
      // copied because an Entry owns its vector.
      const visage::EmbeddedFile& file = kEmbedded[light ? 0 : 1][static_cast<std::size_t>(entry)];
      name = file.name;
      return std::vector<unsigned char>(file.data, file.data + file.size);
    });
}

const KnobFaceImages& KnobFaceImages::shared()
{
  static const std::unique_ptr<KnobFaceImages> images = fromEmbedded();
  return *images;
}

const visage::Image* KnobFaceImages::image(bool light, int entry) const
{
  if (!isComplete(light) || entry < 0 || entry >= kEntryCount)
    return nullptr;
  const Entry& e = sets_[light ? 0 : 1][static_cast<std::size_t>(entry)];
  if (!e.decodeTried)
  {
    // Set before decoding, so an entry that fails is not decoded again on each call.
    e.decodeTried = true;
    auto decoded = visage::Image::decodePng(e.bytes.data(), e.bytes.size());
    if (decoded && decoded->width() == kImageSize && decoded->height() == kImageSize)
      e.decoded = std::move(decoded);
  }
  // The pointer refers into this object and is valid no longer than it.
  return e.decoded ? &*e.decoded : nullptr;
}
}  // namespace TessaloomUI
