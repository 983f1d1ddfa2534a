// Checking and decoding the compiled-in knob face images.
#include "ui/controls/KnobFaceImages.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace TessaloomUI
{
namespace
{
constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

uint32_t bigEndian32(const unsigned char* p)
{
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// A PNG whose header chunk gives the expected size; the pixels are checked when the entry is first decoded.
bool hasExpectedHeader(const KnobFaceImages::Encoded& bytes)
{
  if (bytes.data == nullptr || bytes.size < 33 || std::memcmp(bytes.data, kPngSignature, 8) != 0 ||
      std::memcmp(bytes.data + 12, "IHDR", 4) != 0)
    return false;
  return bigEndian32(bytes.data + 16) == KnobFaceImages::kImageSize &&
         bigEndian32(bytes.data + 20) == KnobFaceImages::kImageSize;
}
} // namespace

std::string KnobFaceImages::entryPath(bool light, int entry)
{
  char name[64];
  std::snprintf(name, sizeof(name), "knob_faces/%s/face_%02d.png", light ? "light" : "dark", entry);
  return name;
}

std::unique_ptr<KnobFaceImages> KnobFaceImages::fromEncoded(const EncodedSet& light, const EncodedSet& dark)
{
  auto images = std::make_unique<KnobFaceImages>();
  for (const bool isLight : {true, false})
  {
    const EncodedSet& encoded = isLight ? light : dark;
    auto& set = images->sets_[isLight ? 0 : 1];
    bool complete = true;
    for (int i = 0; i < kEntryCount; ++i)
    {
      const Encoded& bytes = encoded[static_cast<std::size_t>(i)];
      if (!hasExpectedHeader(bytes))
      {
        complete = false;
        if (images->error_.empty())
          images->error_ = entryPath(isLight, i) + ": not a " + std::to_string(kImageSize) + " x " +
                           std::to_string(kImageSize) + " PNG";
        break;
      }
      set[static_cast<std::size_t>(i)].bytes = bytes;
    }
    if (!complete)
      set = {};
    images->complete_[isLight ? 0 : 1] = complete;
  }
  if (!images->error_.empty())
    std::fprintf(stderr, "[KnobFaces] vector faces instead of images: %s\n", images->error_.c_str());
  return images;
}

const KnobFaceImages& KnobFaceImages::shared()
{
  static const std::unique_ptr<KnobFaceImages> images = fromEncoded(compiledIn(true), compiledIn(false));
  return *images;
}

const visage::Image* KnobFaceImages::image(bool light, int entry) const
{
  if (!isComplete(light) || entry < 0 || entry >= kEntryCount)
    return nullptr;
  const Entry& e = sets_[light ? 0 : 1][static_cast<std::size_t>(entry)];
  if (!e.decodeTried)
  {
    e.decodeTried = true;
    auto decoded = visage::Image::decodePng(e.bytes.data, e.bytes.size);
    if (decoded && decoded->width() == kImageSize && decoded->height() == kImageSize)
      e.decoded = std::move(decoded);
  }
  return e.decoded ? &*e.decoded : nullptr;
}
} // namespace TessaloomUI
