// Reading and writing a host's state stream.
#include "platform/iplug/vst3/HostStream.h"

#include <algorithm>
#include <cstring>

using namespace Steinberg;

namespace iplug
{
namespace
{
// The most one read or write call asks for: a host's stream counts in int32.
constexpr uint64_t kMostPerCall = uint64_t{1} << 30;

// Reads up to nBytes, as many calls as the stream needs; the count read, short at the stream's end or failure.
uint64_t ReadFromStream(IBStream* stream, uint8_t* out, uint64_t nBytes)
{
  uint64_t done = 0;
  while (done < nBytes)
  {
    // The cast cannot overflow, since kMostPerCall (2^30) fits in an int32. A request for 3 GiB
    // goes out as three calls of 1 GiB each.
    const int32 want = static_cast<int32>(std::min(nBytes - done, kMostPerCall));
    int32 got = 0;
    const tresult result = stream->read(out + done, want, &got);
    // A count below 0 or above want would move done backwards or past the end of out, so it is
    // forced into range before it is used.
    got = std::clamp(got, 0, want);
    done += static_cast<uint64_t>(got);
    // Bytes that arrive together with a failing result are already counted above. A zero count
    // ends the loop even with kResultOk, or a stream at its end would keep it spinning.
    if (result != kResultOk || got == 0)
      break;
  }
  return done;
}

// Keeps the last n bytes of what passes through it.
class LastBytes
{
public:
  LastBytes(uint8_t* out, size_t n) : mOut(out), mN(n) {}
  // With n = 4 and mOut holding ABCD, adding EF moves CD to the front and puts EF behind it,
  // giving CDEF. Adding four bytes or more replaces the whole buffer with the last four of them.
  void Add(const uint8_t* data, size_t count)
  {
    if (count >= mN)
      std::memcpy(mOut, data + count - mN, mN);
    else if (count > 0)
    {
      // Source and destination overlap when fewer than half of the bytes are replaced, hence
      // memmove.
      std::memmove(mOut, mOut + count, mN - count);
      std::memcpy(mOut + mN - count, data, count);
    }
    mSeen += count;
  }
  bool Full() const { return mSeen >= mN; }

private:
  uint8_t* mOut;
  size_t mN;
  uint64_t mSeen = 0;
};
}  // namespace

int64_t HostStreamBytesLeft(IBStream* stream)
{
  int64 pos = 0;
  if (stream->tell(&pos) != kResultOk || pos < 0)
    return -1;
  ISizeableStream* sizeable = nullptr;
  if (stream->queryInterface(ISizeableStream::iid, reinterpret_cast<void**>(&sizeable)) == kResultOk &&
      sizeable != nullptr)
  {
    int64 size = -1;
    const tresult result = sizeable->getStreamSize(size);
    sizeable->release();
    // A size smaller than the position makes no sense as a length, so it falls through to
    // measuring by seeking.
    if (result == kResultOk && size >= pos)
      return size - pos;
  }
  int64 end = -1;
  if (stream->seek(0, IBStream::kIBSeekEnd, &end) != kResultOk)
    return -1;
  int64 back = -1;
  // The seek back is tried before end is judged, so the position is restored even when end turns
  // out unusable. An unconfirmed return yields -1, as the caller would otherwise read on from an
  // unknown place.
  if (stream->seek(pos, IBStream::kIBSeekSet, &back) != kResultOk || back != pos || end < pos)
    return -1;
  return end - pos;
}

bool HostStreamCopy::ReadAll(IBStream* stream, int64_t limit)
{
  mBlocks.clear();
  mSize = mPos = 0;
  for (;;)
  {
    // Left uninitialised: the stream's bytes are the first to touch each page.
    mBlocks.push_back(std::unique_ptr<uint8_t[]>(new uint8_t[kBlock]));
    // A short block marks the end of the stream. A stream of 2.5 MiB fills two blocks and half of
    // a third; one of exactly 1 MiB takes a second block that stays empty.
    const uint64_t got = ReadFromStream(stream, mBlocks.back().get(), kBlock);
    mSize += got;
    // Tested after each block, so a stream that is too long costs at most one block of memory
    // beyond the limit.
    if (mSize > static_cast<uint64_t>(limit))
      return false;
    if (got < kBlock)
      return mSize >= mKeptAtEnd;
  }
}

void HostStreamCopy::Copy(uint64_t from, uint8_t* out, uint64_t nBytes) const
{
  while (nBytes > 0)
  {
    // Every block but the last is full, so division finds the block and the remainder the place in
    // it. Copying 10 bytes from 1048570 takes 6 from the end of block 0, then 4 from the start of
    // block 1. Nothing is checked here: the callers keep the range inside mSize.
    const size_t offset = static_cast<size_t>(from % kBlock);
    const size_t take = static_cast<size_t>(std::min<uint64_t>(nBytes, kBlock - offset));
    std::memcpy(out, mBlocks[static_cast<size_t>(from / kBlock)].get() + offset, take);
    from += take;
    out += take;
    nBytes -= take;
  }
}

uint64_t HostStreamCopy::Remaining() const
{
  // Both subtractions are guarded because the values are unsigned: a stream shorter than the kept
  // end would otherwise wrap to a huge count.
  const uint64_t handOut = mSize > mKeptAtEnd ? mSize - mKeptAtEnd : 0;
  return handOut > mPos ? handOut - mPos : 0;
}

bool HostStreamCopy::Read(void* pDst, uint64_t nBytes)
{
  if (nBytes > Remaining())
    return false;
  Copy(mPos, static_cast<uint8_t*>(pDst), nBytes);
  mPos += nBytes;
  return true;
}

bool HostStreamCopy::Skip(uint64_t nBytes)
{
  if (nBytes > Remaining())
    return false;
  mPos += nBytes;
  return true;
}

// Valid after ReadAll returned true, which ensures mSize is at least mKeptAtEnd. The read position
// stays where it was.
void HostStreamCopy::End(uint8_t* out) const { Copy(mSize - mKeptAtEnd, out, mKeptAtEnd); }

HostStreamSource::HostStreamSource(IBStream* stream, uint64_t keptAtEnd, uint64_t limit)
  : mStream(stream), mKeptAtEnd(keptAtEnd), mLimit(limit)
{
  mLength = HostStreamBytesLeft(stream);
  int64 start = 0;
  // Every later seek is computed from mStart, so without a start position the length is treated as
  // unknown too.
  if (mLength >= 0 && stream->tell(&start) == kResultOk)
    mStart = start;
  else
    mLength = -1;
}

uint64_t HostStreamSource::Fetch(uint8_t* out, uint64_t nBytes)
{
  // Counting here keeps mStart + mFetched equal to the stream's own position, which Skip relies on
  // when it seeks.
  const uint64_t got = ReadFromStream(mStream, out, nBytes);
  mFetched += got;
  return got;
}

bool HostStreamSource::Refill()
{
  // Overwrites the window, so callers drain it first. It may pull in bytes of the kept end; where
  // the length is known, Remaining stops Read and Skip from handing those out.
  mWindow.resize(kWindow);
  mWindowPos = 0;
  mWindowEnd = static_cast<size_t>(Fetch(mWindow.data(), kWindow));
  return mWindowEnd > 0;
}

uint64_t HostStreamSource::Remaining() const
{
  if (mLength < 0)
    return kUnknownSize;
  const uint64_t handOut =
    static_cast<uint64_t>(mLength) > mKeptAtEnd ? static_cast<uint64_t>(mLength) - mKeptAtEnd : 0;
  return handOut > mHandedOut ? handOut - mHandedOut : 0;
}

bool HostStreamSource::Read(void* pDst, uint64_t nBytes)
{
  // mHandedOut stays within mLimit because Read and Skip both make this test first, so the
  // subtraction cannot wrap.
  if (nBytes > Remaining() || nBytes > mLimit - mHandedOut)
    return false;
  auto* out = static_cast<uint8_t*>(pDst);
  while (nBytes > 0)
  {
    if (mWindowPos == mWindowEnd)
    {
      // A large read goes straight to its destination.
      if (nBytes >= kWindow)
      {
        // The window is empty here, so the order of bytes holds. With 1000 bytes buffered, a read
        // of 100000 copies those 1000 and then fetches the other 99000 directly.
        const uint64_t got = Fetch(out, nBytes);
        mHandedOut += got;
        return got == nBytes;
      }
      if (!Refill())
        return false;
    }
    const size_t take = static_cast<size_t>(std::min<uint64_t>(nBytes, mWindowEnd - mWindowPos));
    std::memcpy(out, mWindow.data() + mWindowPos, take);
    mWindowPos += take;
    mHandedOut += take;
    out += take;
    nBytes -= take;
  }
  return true;
}

bool HostStreamSource::Skip(uint64_t nBytes)
{
  if (nBytes > Remaining() || nBytes > mLimit - mHandedOut)
    return false;
  // Buffered bytes go first: once the window is empty, the next byte to hand out is the one at the
  // stream's position.
  const size_t buffered = static_cast<size_t>(std::min<uint64_t>(nBytes, mWindowEnd - mWindowPos));
  mWindowPos += buffered;
  mHandedOut += buffered;
  nBytes -= buffered;
  if (nBytes == 0)
    return true;
  // Where the length is known the bytes are there: seeking over them reads none.
  int64 at = -1;
  // For example, a start of 100, 65536 bytes fetched and 10000 still to skip give a target of
  // 75636.
  const int64 target = mStart + static_cast<int64>(mFetched + nBytes);
  if (mLength >= 0 && mStream->seek(target, IBStream::kIBSeekSet, &at) == kResultOk && at == target)
  {
    // Counted as fetched although nothing was read, so that mStart + mFetched still names the
    // stream's position.
    mFetched += nBytes;
    mHandedOut += nBytes;
    return true;
  }
  while (nBytes > 0)
  {
    if (mWindowPos == mWindowEnd && !Refill())
      return false;
    const size_t take = static_cast<size_t>(std::min<uint64_t>(nBytes, mWindowEnd - mWindowPos));
    mWindowPos += take;
    mHandedOut += take;
    nBytes -= take;
  }
  return true;
}

bool HostStreamSource::PeekEnd(uint8_t* out)
{
  // After a fetch, returning to mStart would put the stream out of step with mFetched and the
  // window, so this has to come before the first read.
  if (mLength < 0 || static_cast<uint64_t>(mLength) < mKeptAtEnd || mFetched != 0)
    return false;
  int64 at = -1;
  const int64 end = mStart + mLength - static_cast<int64>(mKeptAtEnd);
  if (mStream->seek(end, IBStream::kIBSeekSet, &at) != kResultOk || at != end)
    return false;
  // Reads past Fetch on purpose: mFetched must stay 0, as the stream goes back to its start.
  const bool read = ReadFromStream(mStream, out, mKeptAtEnd) == mKeptAtEnd;
  // The seek comes before the test of read, so a short read still leaves the stream at its start.
  return mStream->seek(mStart, IBStream::kIBSeekSet, &at) == kResultOk && at == mStart && read;
}

bool HostStreamSource::TakeEnd(uint8_t* out)
{
  if (mLength >= 0 && static_cast<uint64_t>(mLength) >= mKeptAtEnd)
  {
    if (static_cast<uint64_t>(mLength) - mKeptAtEnd > mLimit)
      return false;
    int64 at = -1;
    const int64 target = mStart + mLength - static_cast<int64>(mKeptAtEnd);
    if (mStream->seek(target, IBStream::kIBSeekSet, &at) == kResultOk && at == target)
    {
      // The buffered bytes belong to the old position. After this jump mStart + mFetched no longer
      // matches the stream, so no Read or Skip may follow.
      mWindowPos = mWindowEnd = 0;
      return Fetch(out, mKeptAtEnd) == mKeptAtEnd;
    }
  }
  // Read through to the end, keeping the last bytes, and no further than the limit allows.
  LastBytes last(out, static_cast<size_t>(mKeptAtEnd));
  do
  {
    // The first pass takes what the window still holds, which precedes anything Refill brings.
    // Bytes already handed out are not seen again.
    last.Add(mWindow.data() + mWindowPos, mWindowEnd - mWindowPos);
    mWindowPos = mWindowEnd;
    if (mFetched > mLimit + mKeptAtEnd)
      return false;
  } while (Refill());
  return last.Full();
}

HostStreamSink::HostStreamSink(IBStream* stream) : mStream(stream)
{
  int64 pos = -1;
  if (mStream->tell(&pos) == kResultOk && pos >= 0)
    mStart = pos;
}

bool HostStreamSink::Rewind()
{
  if (mStart < 0)
    return false;
  ISizeableStream* sizeable = nullptr;
  if (mStream->queryInterface(ISizeableStream::iid, reinterpret_cast<void**>(&sizeable)) != kResultOk ||
      sizeable == nullptr)
    return false;
  // The seek below is attempted only after a successful cut, so a refused cut leaves the position
  // alone.
  const bool cut = sizeable->setStreamSize(mStart) == kResultOk;
  sizeable->release();
  int64 back = -1;
  return cut && mStream->seek(mStart, IBStream::kIBSeekSet, &back) == kResultOk && back == mStart;
}

bool HostStreamSink::Write(const void* pSrc, uint64_t nBytes)
{
  const auto* data = static_cast<const uint8_t*>(pSrc);
  while (nBytes > 0)
  {
    const int32 want = static_cast<int32>(std::min(nBytes, kMostPerCall));
    int32 written = 0;
    // A partial write is fine and the loop sends the rest. Zero progress counts as failure, as it
    // could repeat forever, and a count above want would wrap nBytes.
    if (mStream->write(const_cast<uint8_t*>(data), want, &written) != kResultOk || written <= 0 || written > want)
      return false;
    data += written;
    nBytes -= static_cast<uint64_t>(written);
  }
  return true;
}
}  // namespace iplug
