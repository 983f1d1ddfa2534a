// PNG decoding (stb_image, with size caps checked before decoding) and writing (stb_image_write).
#include "platform/visage/Image.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb_image.h>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <memory>
#include <unordered_map>

namespace visage
{
namespace
{
void setError(std::string* error, const std::string& text)
{
  if (error)
    *error = text;
}
}  // namespace

// The pixel count is computed from the clamped members, so width_ and height_ must stay declared
// before pixels_. A negative size gives an empty image: (-3, 5) becomes 0 by 5 with no pixels.
Image::Image(int width, int height, uint32_t fill)
  : width_(std::max(width, 0)), height_(std::max(height, 0)), pixels_(static_cast<std::size_t>(width_) * height_, fill)
{
}

uint64_t Image::nextStamp()
{
  // Relaxed order is enough, because a stamp only has to be unique and orders no other memory.
  // Counting starts at 1.
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

// Undoes the premultiplication with rounding: for 0x80400000 alpha is 128 and red 64, so red
// becomes (64 * 255 + 64) / 128 = 128 and the result is 0x80800000. The cap at 255 covers a
// channel larger than its alpha. The caller keeps x and y inside the image.
uint32_t Image::straightPixel(int x, int y) const
{
  const uint32_t p = pixel(x, y);
  const uint32_t a = p >> 24;
  // Full transparency holds no colour to recover, and the division below needs a nonzero alpha.
  if (a == 0)
    return 0;
  auto un = [a](uint32_t c) { return std::min<uint32_t>(255, (c * 255 + a / 2) / a); };
  return (a << 24) | (un((p >> 16) & 0xFF) << 16) | (un((p >> 8) & 0xFF) << 8) | un(p & 0xFF);
}

std::optional<Image> Image::decodePng(const unsigned char* data, std::size_t size, std::string* error)
{
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // The size test comes before memcmp, which reads eight bytes.
  if (!data || size < 8 || std::memcmp(data, kSignature, 8) != 0)
  {
    setError(error, "not a PNG image");
    return std::nullopt;
  }
  // Besides limiting work, this cap keeps the casts of size to int below lossless.
  if (size > kMaxEncodedBytes)
  {
    setError(error, "PNG data too large");
    return std::nullopt;
  }
  int w = 0, h = 0, channels = 0;
  // Reads only the header, so the dimensions can be refused before the decoder allocates the full
  // picture.
  if (!stbi_info_from_memory(data, static_cast<int>(size), &w, &h, &channels))
  {
    setError(error, std::string("unreadable PNG: ") + stbi_failure_reason());
    return std::nullopt;
  }
  if (w <= 0 || h <= 0 || w > kMaxDimension || h > kMaxDimension)
  {
    setError(error, "PNG dimensions out of range");
    return std::nullopt;
  }
  // The final 4 asks for RGBA whatever the file holds, which the loop below relies on; channels
  // receives the file's own count. The deleter frees the buffer on every return.
  std::unique_ptr<unsigned char, void (*)(void*)> rgba(
    stbi_load_from_memory(data, static_cast<int>(size), &w, &h, &channels, 4), stbi_image_free);
  if (!rgba)
  {
    setError(error, std::string("PNG decoding failed: ") + stbi_failure_reason());
    return std::nullopt;
  }
  Image image(w, h);
  const unsigned char* src = rgba.get();
  for (std::size_t i = 0; i < image.pixels_.size(); ++i, src += 4)
  {
    // Rounds to nearest: 200 at alpha 128 gives (25600 + 127) / 255 = 100. Opaque pixels keep
    // their colours and transparent ones become 0.
    const uint32_t a = src[3];
    auto pre = [a](uint32_t c) { return (c * a + 127) / 255; };
    image.pixels_[i] = (a << 24) | (pre(src[0]) << 16) | (pre(src[1]) << 8) | pre(src[2]);
  }
  return image;
}

std::optional<Image> Image::loadPngFile(const std::string& path, std::string* error)
{
  // Opened at the end so that tellg gives the length, which is checked before the buffer is
  // allocated.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in)
  {
    setError(error, "cannot open " + path);
    return std::nullopt;
  }
  const std::streamoff length = in.tellg();
  if (length < 0 || static_cast<std::size_t>(length) > kMaxEncodedBytes)
  {
    setError(error, "file too large: " + path);
    return std::nullopt;
  }
  // An empty file passes the read with zero bytes and is then refused by decodePng as not a PNG.
  std::vector<unsigned char> bytes(static_cast<std::size_t>(length));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), length))
  {
    setError(error, "cannot read " + path);
    return std::nullopt;
  }
  return decodePng(bytes.data(), bytes.size(), error);
}

bool Image::writePng(const std::string& path) const
{
  if (isEmpty())
    return false;
  std::vector<unsigned char> rgba(pixels_.size() * 4);
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x)
    {
      const uint32_t p = straightPixel(x, y);
      unsigned char* d = &rgba[(static_cast<std::size_t>(y) * width_ + x) * 4];
      d[0] = (p >> 16) & 0xFF;
      d[1] = (p >> 8) & 0xFF;
      d[2] = p & 0xFF;
      d[3] = p >> 24;
    }
  return stbi_write_png(path.c_str(), width_, height_, 4, rgba.data(), width_ * 4) != 0;
}

const Image* cachedPngImage(const unsigned char* data, std::size_t size)
{
  // Keyed by address and size: compiled-in image data never moves. A failed decode is remembered too.
  static std::unordered_map<const unsigned char*, std::pair<std::size_t, std::optional<Image>>> cache;
  auto it = cache.find(data);
  if (it == cache.end() || it->second.first != size)
    it = cache.insert_or_assign(data, std::make_pair(size, Image::decodePng(data, size))).first;
  // The map does not move its elements when it grows, so the pointer stays good until the same
  // address is asked for with another size, which replaces the image.
  return it->second.second ? &*it->second.second : nullptr;
}
}  // namespace visage
