// WAV parsing from arbitrary bytes: a dropped or opened file can hold anything.
#include "storage/decode/AudioDecode.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const DecodedAudio decoded = ParseWavBytes(data, size);
  // A parse that succeeds must hand back usable channels.
  if (decoded.ok && (decoded.left.empty() || decoded.left.size() != decoded.right.size()))
    __builtin_trap();
  return 0;
}
