// Fuzz target: a clipboard or drop's text/uri-list from another program, parsed into local file paths.
#include "platform/os/ClipboardPaste.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string_view list(reinterpret_cast<const char*>(data), size);
  for (const std::string& path : os::PathsOfUriList(list))
  {
    // Decoding never grows a line and never yields a relative path.
    if (path.size() > size || path.empty() || path.front() != '/')
      __builtin_trap();
  }
  return 0;
}
