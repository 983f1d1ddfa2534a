// Byte buffer appends and checked reads.
#include "platform/iplug/IByteChunk.h"

#include <climits>
#include <cstring>
#include <new>

namespace iplug
{
// Appends to and reads from one byte vector, with sizes and positions passed as int so that -1 can
// signal failure. A caller chains reads by handing each returned position to the next call as
// startPos. Strings use the same byte calls behind a four-byte count.
int IByteChunk::PutBytes(const void* pSrc, int nBytes)
{
  // Subtracting from INT_MAX, rather than adding to Size(), keeps the test itself from
  // overflowing.
  if (nBytes < 0 || (nBytes > 0 && pSrc == nullptr) || nBytes > INT_MAX - Size())
    return -1;
  try
  {
    const auto* src = static_cast<const uint8_t*>(pSrc);
    mBytes.insert(mBytes.end(), src, src + nBytes);
  }
  catch (const std::bad_alloc&)
  {
    return -1;
  }
  return Size();
}

void IByteChunk::Reserve(int nBytes)
{
  if (nBytes <= 0)
    return;
  try
  {
    mBytes.reserve(static_cast<size_t>(nBytes));
  }
  catch (const std::bad_alloc&)
  {
  }
}

int IByteChunk::PutStr(std::string_view str)
{
  if (str.size() > static_cast<size_t>(INT_MAX - 4) || static_cast<int>(str.size()) > INT_MAX - 4 - Size())
    return -1;
  const int32_t length = static_cast<int32_t>(str.size());
  const int before = Size();
  if (Put(&length) < 0)
    return -1;
  // The count is already in the chunk here, so a failed append has to cut it off again.
  if (PutBytes(str.data(), length) < 0)
  {
    mBytes.resize(static_cast<size_t>(before));
    return -1;
  }
  return Size();
}

int IByteChunk::GetBytes(void* pDst, int nBytes, int startPos) const
{
  // startPos is compared with Size() first, so the difference cannot be negative; reading zero
  // bytes at the very end succeeds.
  if (nBytes < 0 || startPos < 0 || startPos > Size() || nBytes > Size() - startPos)
    return -1;
  if (nBytes > 0)
  {
    if (pDst == nullptr)
      return -1;
    std::memcpy(pDst, mBytes.data() + startPos, static_cast<size_t>(nBytes));
  }
  return startPos + nBytes;
}

int IByteChunk::GetStr(std::string& str, int startPos) const
{
  int32_t length = 0;
  const int pos = Get(&length, startPos);
  // For "abc" stored at 0, pos is 4 and length 3, and the result is 7.
  if (pos < 0 || length < 0 || length > Size() - pos)
    return -1;
  try
  {
    str.assign(reinterpret_cast<const char*>(mBytes.data()) + pos, static_cast<size_t>(length));
  }
  catch (const std::bad_alloc&)
  {
    return -1;
  }
  return pos + length;
}

int IByteChunk::Resize(int newSize)
{
  if (newSize < 0)
    return Size();
  try
  {
    mBytes.resize(static_cast<size_t>(newSize), 0);
  }
  catch (const std::bad_alloc&)
  {
  }
  return Size();
}
}  // namespace iplug
