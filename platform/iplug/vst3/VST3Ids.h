// Comparison of 16-byte interface and class ids. The SDK's own compares them as two 64-bit words, which is
// undefined for ids a host hands us at any alignment; this one reads bytes.
#pragma once

#include "pluginterfaces/base/funknown.h"

#include <cstring>

namespace iplug
{
inline bool SameId(const void* a, const void* b)
{
  return a != nullptr && b != nullptr && std::memcmp(a, b, sizeof(Steinberg::TUID)) == 0;
}
}  // namespace iplug
