// The standalone program's settings file from arbitrary bytes: a damaged or hand-edited file can hold anything.
#include "platform/iplug/app/AppSettings.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const iplug::AppSettings settings = iplug::ParseAppSettings(text, &error);
  // Whatever was read must write back and read again to the same settings.
  if (!(iplug::ParseAppSettings(iplug::SerializeAppSettings(settings)) == settings))
    __builtin_trap();
  return 0;
}
