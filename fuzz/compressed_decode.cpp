// FLAC and MP3 decoding from arbitrary bytes: the first byte picks the decoder (even FLAC, odd MP3), the rest is
// the file.
#include "storage/decode/AudioDecode.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 2 || size > (1u << 20))
    return 0;
  const CompressedFormat format = (data[0] & 1) ? CompressedFormat::kMp3 : CompressedFormat::kFlac;
  const DecodedAudio decoded = DecodeCompressedBytes(data + 1, size - 1, format);
  if (decoded.ok && (decoded.left.empty() || decoded.left.size() != decoded.right.size()))
    __builtin_trap();
  return 0;
}
