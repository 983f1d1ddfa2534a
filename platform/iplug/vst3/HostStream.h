// A host's state stream (IBStream) read and written as the state calls need it: read in order through a small window
// (seeking over what is not needed where the stream can), read whole once where it cannot tell its length, or
// written to in place. UI thread, as the state calls run.
#pragma once

#include "platform/iplug/IByteStream.h"

#include "pluginterfaces/base/ibstream.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace iplug
{
// The bytes from the stream's position to its end, or -1 where the stream cannot tell (ISizeableStream, else seek
// to the end and back). The position is unchanged.
int64_t HostStreamBytesLeft(Steinberg::IBStream* stream);

// A stream that cannot tell its length, read whole into blocks of memory that are never moved, grown or zeroed, and
// then read as a source of known size with its last keptAtEnd bytes held back.
class HostStreamCopy final : public IByteSource
{
public:
  explicit HostStreamCopy(uint64_t keptAtEnd) : mKeptAtEnd(keptAtEnd) {}
  // Everything from the stream's position to its end. False when it holds more than limit bytes or fewer than
  // keptAtEnd.
  bool ReadAll(Steinberg::IBStream* stream, int64_t limit);
  bool Read(void* pDst, uint64_t nBytes) override;
  bool Skip(uint64_t nBytes) override;
  uint64_t Remaining() const override;
  // The last keptAtEnd bytes.
  void End(uint8_t* out) const;

private:
  static constexpr size_t kBlock = size_t{1} << 20;
  void Copy(uint64_t from, uint8_t* out, uint64_t nBytes) const;

  uint64_t mKeptAtEnd;
  std::vector<std::unique_ptr<uint8_t[]>> mBlocks;
  uint64_t mSize = 0;
  uint64_t mPos = 0;
};

// Reads a stream in order through a small window, never holding more of it, and passes over bytes by seeking where
// the stream allows. The stream's last kept bytes are held back: reads end before them, and TakeEnd reads them.
// No more than limit bytes come before them: reads past that fail, and so does TakeEnd on a longer stream.
class HostStreamSource final : public IByteSource
{
public:
  HostStreamSource(Steinberg::IBStream* stream, uint64_t keptAtEnd, uint64_t limit);
  bool Read(void* pDst, uint64_t nBytes) override;
  bool Skip(uint64_t nBytes) override;
  uint64_t Remaining() const override;
  // Before anything else is read, where the stream tells its length and seeks: its last keptAtEnd bytes, read
  // first, the stream then back at its start. False elsewhere.
  bool PeekEnd(uint8_t* out);
  // The stream's last keptAtEnd bytes, whatever was left unread before them. False when the stream is shorter, or
  // when more than limit bytes come before them.
  bool TakeEnd(uint8_t* out);

private:
  // Reads up to nBytes more of the stream; the count read, 0 at its end.
  uint64_t Fetch(uint8_t* out, uint64_t nBytes);
  bool Refill();

  static constexpr size_t kWindow = 1 << 16;
  Steinberg::IBStream* mStream;
  uint64_t mKeptAtEnd;
  uint64_t mLimit;
  int64_t mStart = 0;
  int64_t mLength = -1;  // from the start position; -1 unknown
  uint64_t mFetched = 0;  // read from the stream since the start
  uint64_t mHandedOut = 0;  // read or passed over by the caller
  std::vector<uint8_t> mWindow;
  size_t mWindowPos = 0;
  size_t mWindowEnd = 0;
};

// Writes straight to a host's stream. It rewinds where the stream can seek back to where the writing began and cut
// itself there (ISizeableStream), as the streams hosts hand a save do.
class HostStreamSink final : public IByteSink
{
public:
  explicit HostStreamSink(Steinberg::IBStream* stream);
  bool Write(const void* pSrc, uint64_t nBytes) override;
  bool Rewind() override;

private:
  Steinberg::IBStream* mStream;
  int64_t mStart = -1;  // the stream's position when the writing began; -1 where it cannot tell
};
}  // namespace iplug
