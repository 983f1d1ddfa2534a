// The two image sets of the section-style dome knob (light: ivory body, accent pointer; dark: charcoal body,
// ivory pointer), compiled into the program: entry 0 is the body, entry k (1..65) the pointer alone at the
// position (k - 1) / 64 of the sweep. scripts/knob_faces.py draws them into resources/knob_faces/.
#pragma once

#include "platform/visage/Image.h"

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace TessaloomUI
{
class KnobFaceImages
{
public:
  static constexpr int kEntryCount = 66;
  static constexpr int kImageSize = 192;

  // The PNG bytes of one entry; not owned.
  struct Encoded
  {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
  };
  using EncodedSet = std::array<Encoded, kEntryCount>;

  // Checks the two sets' headers. A set with an empty or malformed entry is left incomplete and the knobs draw
  // their vector face instead. The bytes must outlive the result.
  static std::unique_ptr<KnobFaceImages> fromEncoded(const EncodedSet& light, const EncodedSet& dark);
  // The sets compiled into this module.
  static const EncodedSet& compiledIn(bool light);
  // The compiled-in images, checked on first use (UI thread).
  static const KnobFaceImages& shared();
  // Name of one entry in the source tree, e.g. "knob_faces/light/face_07.png".
  static std::string entryPath(bool light, int entry);

  bool isComplete(bool light) const { return complete_[light ? 0 : 1]; }
  // The entry decoded on first use; null when its set is incomplete or the bytes do not decode to 192 x 192.
  const visage::Image* image(bool light, int entry) const;
  // The first problem met while checking, for logs and tests; empty when both sets are complete.
  const std::string& error() const { return error_; }

private:
  struct Entry
  {
    Encoded bytes;
    mutable bool decodeTried = false;
    mutable std::optional<visage::Image> decoded;
  };
  std::array<std::array<Entry, kEntryCount>, 2> sets_;
  std::array<bool, 2> complete_ = {false, false};
  std::string error_;
};
} // namespace TessaloomUI
