// The two image sets of the section-style dome knob (light: ivory body, accent pointer; dark: charcoal body,
// ivory pointer), compiled in from scripts/knob_faces.py's output: entry 0 is the body, entry k (1..65) the pointer
// alone at the position (k - 1) / 64 of the sweep.
#pragma once

#include "platform/visage/EmbeddedFonts.h"
#include "platform/visage/Image.h"

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace TessaloomUI
{
class KnobFaceImages
{
public:
  static constexpr int kEntryCount = 66;
  static constexpr int kImageSize = 192;
  // Our own images are a few kilobytes; anything far larger is not one of them and is not read.
  static constexpr std::size_t kMaxFileBytes = 512 * 1024;

  // Reads <resourcesFolder>/knob_faces/{light,dark}/face_00.png .. face_65.png. A set with a missing, oversized,
  // short or malformed file is left incomplete and the knobs draw their vector face instead.
  static std::unique_ptr<KnobFaceImages> load(const std::string& resourcesFolder);
  // The compiled-in images, through the same checks.
  static std::unique_ptr<KnobFaceImages> fromEmbedded();
  // The compiled-in images, checked on first use (UI thread).
  static const KnobFaceImages& shared();
  // The compiled-in image files, light set first.
  static const std::array<std::array<visage::EmbeddedFile, kEntryCount>, 2> kEmbedded;
  // Relative file name of one entry, e.g. "knob_faces/light/face_07.png".
  static std::string entryPath(bool light, int entry);

  bool isComplete(bool light) const { return complete_[light ? 0 : 1]; }
  // The entry decoded on first use; null when its set is incomplete or the bytes do not decode to 192 x 192.
  const visage::Image* image(bool light, int entry) const;
  // The first problem met while reading, for logs and tests; empty when both sets are complete.
  const std::string& error() const { return error_; }

private:
  // Fills both sets from read(light, entry, why), which gives an entry's bytes or nothing with the reason.
  template <typename Read> static std::unique_ptr<KnobFaceImages> fromSource(Read read);

  struct Entry
  {
    std::vector<unsigned char> bytes;
    mutable bool decodeTried = false;
    mutable std::optional<visage::Image> decoded;
  };
  std::array<std::array<Entry, kEntryCount>, 2> sets_;
  std::array<bool, 2> complete_ = {false, false};
  std::string error_;
};
}  // namespace TessaloomUI
