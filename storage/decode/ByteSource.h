// Bytes at offsets for the decoders: a file's bytes in memory, or an open regular file read only where the decoder
// looks, so that a header can be checked before the audio behind it is read.
#pragma once

#include "platform/os/Files.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

class ByteSource
{
public:
  virtual ~ByteSource() = default;
  virtual uint64_t Size() const = 0;
  // Fills all `count` bytes from `offset`; false when they are not all there.
  virtual bool Read(uint64_t offset, uint8_t* out, size_t count) const = 0;
};

class MemoryBytes final : public ByteSource
{
public:
  MemoryBytes(const uint8_t* data, size_t size) : mData(data), mSize(data == nullptr ? 0 : size) {}
  uint64_t Size() const override { return mSize; }
  bool Read(uint64_t offset, uint8_t* out, size_t count) const override
  {
    if (offset > mSize || count > mSize - offset)
      return false;
    std::copy_n(mData + offset, count, out);
    return true;
  }

private:
  const uint8_t* mData;
  uint64_t mSize;
};

class FileBytes final : public ByteSource
{
public:
  explicit FileBytes(const os::RegularFile& file) : mFile(file) {}
  uint64_t Size() const override { return mFile.Size(); }
  bool Read(uint64_t offset, uint8_t* out, size_t count) const override { return mFile.ReadAt(offset, out, count); }

private:
  const os::RegularFile& mFile;
};
