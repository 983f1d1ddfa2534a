// controllers.json from arbitrary bytes: the file is the user's and may hold anything. What was read must write
// back to a text that reads the same, within the reader's size limit.
#include "controllers/kelvaro/ControllerConfigStore.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > (1u << 20))
    return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  kelvaro::ControllerConfigDocument doc;
  if (!kelvaro::ParseControllerConfig(text, doc))
    return 0;
  const std::string written = kelvaro::FormatControllerConfig(doc);
  // Nothing is written that the reader would refuse; a document too large for it is not written at all.
  if (written.size() > kelvaro::kMaxControllerConfigBytes)
    std::abort();
  if (written.empty())
    return 0;
  kelvaro::ControllerConfigDocument again;
  if (!kelvaro::ParseControllerConfig(written, again) || !(again.bindings == doc.bindings) ||
      kelvaro::FormatControllerConfig(again) != written)
    std::abort();
  return 0;
}
