// Growable little-endian byte buffer for plug-in state; every read is bounds-checked and fails with -1.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace iplug
{
template <class T>
concept ChunkScalar = std::is_same_v<T, int32_t> || std::is_same_v<T, uint32_t> || std::is_same_v<T, float> ||
  std::is_same_v<T, double> || std::is_same_v<T, bool> || std::is_same_v<T, int64_t> || std::is_same_v<T, uint64_t>;

class IByteChunk
{
public:
  IByteChunk() = default;
  // Takes the bytes over without copying them (a payload read from a file).
  explicit IByteChunk(std::vector<uint8_t> bytes) : mBytes(std::move(bytes)) {}

  // Appends; the result is the new size, or -1 when the bytes could not be added (the chunk is then unchanged).
  int PutBytes(const void* pSrc, int nBytes);
  template <ChunkScalar T> int Put(const T* pVal)
  {
    if constexpr (std::is_same_v<T, bool>)
    {
      const uint8_t byte = *pVal ? 1 : 0;
      return PutBytes(&byte, 1);
    }
    else
    {
      uint8_t bytes[sizeof(T)];
      StoreLittleEndian(pVal, bytes);
      return PutBytes(bytes, sizeof(T));
    }
  }
  // An int32 byte count followed by the bytes, no terminator.
  int PutStr(std::string_view str);
  int PutChunk(const IByteChunk& other) { return PutBytes(other.GetData(), other.Size()); }

  // Reads at startPos; the result is the position after the value, or -1 when the read would leave the chunk
  // (the destination is then untouched).
  int GetBytes(void* pDst, int nBytes, int startPos) const;
  template <ChunkScalar T> int Get(T* pDst, int startPos) const
  {
    if constexpr (std::is_same_v<T, bool>)
    {
      uint8_t byte = 0;
      const int pos = GetBytes(&byte, 1, startPos);
      if (pos >= 0)
        *pDst = byte != 0;
      return pos;
    }
    else
    {
      uint8_t bytes[sizeof(T)];
      const int pos = GetBytes(bytes, sizeof(T), startPos);
      if (pos >= 0)
        LoadLittleEndian(bytes, pDst);
      return pos;
    }
  }
  // Fails for a negative count or one that runs past the end of the chunk.
  int GetStr(std::string& str, int startPos) const;

  int Size() const { return static_cast<int>(mBytes.size()); }
  const uint8_t* GetData() const { return mBytes.data(); }
  uint8_t* GetData() { return mBytes.data(); }
  void Clear() { mBytes.clear(); }
  // Room for a total of nBytes, so that a large chunk is written without growing step by step. A size that
  // cannot be allocated is ignored: the appends then fail on their own.
  void Reserve(int nBytes);
  // Hands the bytes over without copying them; the chunk is empty afterwards.
  std::vector<uint8_t> TakeBytes() { return std::exchange(mBytes, {}); }
  // New size (bytes added are zero); a negative size or one that cannot be allocated leaves the chunk as it
  // is. The result is the size after the call.
  int Resize(int newSize);
  bool IsEqual(const IByteChunk& other) const { return mBytes == other.mBytes; }

  // The value of sizeof(T) bytes stored little-endian, as Get reads it.
  template <class T> static void LoadLittleEndian(const uint8_t* in, T* pVal)
  {
    using U = std::conditional_t<sizeof(T) == 8, uint64_t, uint32_t>;
    U bits = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
      bits |= static_cast<U>(in[i]) << (8 * i);
    std::memcpy(pVal, &bits, sizeof(T));
  }

private:
  template <class T> static void StoreLittleEndian(const T* pVal, uint8_t* out)
  {
    using U = std::conditional_t<sizeof(T) == 8, uint64_t, uint32_t>;
    U bits;
    static_assert(sizeof(U) == sizeof(T));
    std::memcpy(&bits, pVal, sizeof(T));
    for (size_t i = 0; i < sizeof(T); ++i)
      out[i] = static_cast<uint8_t>(bits >> (8 * i));
  }
  std::vector<uint8_t> mBytes;
};
}  // namespace iplug
