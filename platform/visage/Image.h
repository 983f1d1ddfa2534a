// Decoded images (premultiplied ARGB pixels), PNG decoding with size caps, and PNG writing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace visage
{
class Image
{
public:
  // Untrusted images larger than this are refused before any pixel memory is allocated.
  static constexpr int kMaxDimension = 8192;
  static constexpr std::size_t kMaxEncodedBytes = 64u << 20;

  Image() = default;
  Image(int width, int height, uint32_t fill = 0);

  // PNG bytes from memory or a file; nothing (and a reason in `error`) when the data is not a PNG within the caps.
  static std::optional<Image> decodePng(const unsigned char* data, std::size_t size, std::string* error = nullptr);
  static std::optional<Image> loadPngFile(const std::string& path, std::string* error = nullptr);
  bool writePng(const std::string& path) const;  // straight (not premultiplied) RGBA PNG

  int width() const { return width_; }
  int height() const { return height_; }
  bool isEmpty() const { return width_ <= 0 || height_ <= 0; }
  // Premultiplied ARGB, rows top to bottom, stride = width.
  const std::vector<uint32_t>& pixels() const { return pixels_; }
  // Writable pixels; the image takes a new stamp, as they may change.
  std::vector<uint32_t>& pixels()
  {
    stamp_ = nextStamp();
    return pixels_;
  }
  // Names the pixels as they are: a copy shares the stamp, any writable access gives a new one. Canvases keep
  // scaled renditions of an image by its stamp.
  uint64_t stamp() const { return stamp_; }
  uint32_t pixel(int x, int y) const { return pixels_[static_cast<std::size_t>(y) * width_ + x]; }
  // The pixel as a straight (not premultiplied) ARGB word, as a colour literal would be written.
  uint32_t straightPixel(int x, int y) const;

private:
  static uint64_t nextStamp();

  int width_ = 0;
  int height_ = 0;
  std::vector<uint32_t> pixels_;
  uint64_t stamp_ = nextStamp();
};

// Images decoded once from compiled-in PNG bytes, keyed by the bytes' address (UI thread only).
const Image* cachedPngImage(const unsigned char* data, std::size_t size);
}  // namespace visage
