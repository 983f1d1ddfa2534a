// Byte sources and sinks over a chunk.
#include "platform/iplug/IByteStream.h"

#include <climits>

namespace iplug
{
// Walks a chunk by position for reading and appends to one for writing, comparing each 64-bit
// count with its limit before narrowing it to int, so that a huge request fails instead of
// wrapping.
bool IByteChunkSource::Read(void* pDst, uint64_t nBytes)
{
  if (nBytes > Remaining())
    return false;
  mPos = mChunk.GetBytes(pDst, static_cast<int>(nBytes), mPos);
  return mPos >= 0;
}

bool IByteChunkSource::Skip(uint64_t nBytes)
{
  if (nBytes > Remaining())
    return false;
  mPos += static_cast<int>(nBytes);
  return true;
}

uint64_t IByteChunkSource::Remaining() const
{
  return mPos < 0 || mPos > mChunk.Size() ? 0 : static_cast<uint64_t>(mChunk.Size() - mPos);
}

bool IByteChunkSink::Write(const void* pSrc, uint64_t nBytes)
{
  return nBytes <= static_cast<uint64_t>(INT_MAX) && mChunk.PutBytes(pSrc, static_cast<int>(nBytes)) >= 0;
}

bool IByteChunkSink::Rewind()
{
  // Cuts back to the size at construction, so bytes the chunk held before the sink existed
  // survive.
  mChunk.Resize(mStart);
  return true;
}
}  // namespace iplug
