// State bytes in order without one chunk holding them all: a source a state is read from and a sink it is written
// to, as a host's stream offers them; and both over an IByteChunk.
#pragma once

#include "platform/iplug/IByteChunk.h"

#include <cstdint>
#include <limits>

namespace iplug
{
class IByteSource
{
public:
  static constexpr uint64_t kUnknownSize = std::numeric_limits<uint64_t>::max();

  virtual ~IByteSource() = default;
  // Copies the next nBytes into pDst; false when the source ends or fails first (pDst is then undefined).
  virtual bool Read(void* pDst, uint64_t nBytes) = 0;
  // Passes over the next nBytes without keeping them; false when the source ends or fails first.
  virtual bool Skip(uint64_t nBytes) = 0;
  // The bytes left, or kUnknownSize where the source cannot tell.
  virtual uint64_t Remaining() const = 0;
};

class IByteSink
{
public:
  virtual ~IByteSink() = default;
  // Appends nBytes; false when they could not all be written.
  virtual bool Write(const void* pSrc, uint64_t nBytes) = 0;
  // Drops everything written so far, so the writing can begin again; false where the sink cannot.
  virtual bool Rewind() = 0;
};

// Reads a chunk in place from a start position; Pos() is the position after what was read.
class IByteChunkSource final : public IByteSource
{
public:
  IByteChunkSource(const IByteChunk& chunk, int startPos) : mChunk(chunk), mPos(startPos) {}
  bool Read(void* pDst, uint64_t nBytes) override;
  bool Skip(uint64_t nBytes) override;
  uint64_t Remaining() const override;
  int Pos() const { return mPos; }

private:
  const IByteChunk& mChunk;
  int mPos;
};

// Appends to a chunk.
class IByteChunkSink final : public IByteSink
{
public:
  explicit IByteChunkSink(IByteChunk& chunk) : mChunk(chunk), mStart(chunk.Size()) {}
  bool Write(const void* pSrc, uint64_t nBytes) override;
  bool Rewind() override;

private:
  IByteChunk& mChunk;
  int mStart;
};
}  // namespace iplug
