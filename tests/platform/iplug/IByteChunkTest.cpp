// Byte chunk: little-endian layout, round trips, and reads that must fail on hostile or truncated data.
#include "platform/iplug/IByteChunk.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

using iplug::IByteChunk;

namespace
{
// Pins down the chunk's return values and byte layout. In these tests a write returns the chunk's
// new size and a read returns the position after what it read, so reads can be chained; both
// return -1 on failure. A failed read leaves its output alone and a failed write leaves the chunk
// as it was.
TEST(IByteChunkTest, ScalarsRoundTripInLittleEndianOrder)
{
  IByteChunk chunk;
  const int32_t i = -2;
  const uint32_t u = 0x01020304u;
  const float f = 1.5f;
  const double d = -0.25;
  const bool b = true;
  EXPECT_EQ(chunk.Put(&i), 4);
  EXPECT_EQ(chunk.Put(&u), 8);
  EXPECT_EQ(chunk.Put(&f), 12);
  EXPECT_EQ(chunk.Put(&d), 20);
  EXPECT_EQ(chunk.Put(&b), 21);
  // A four-byte length and four characters bring 21 to 29, with no terminator stored.
  EXPECT_EQ(chunk.PutStr("TV2P"), 29);

  const uint8_t* data = chunk.GetData();
  // -2 is 0xFFFFFFFE, so its lowest byte, 0xFE, comes first.
  EXPECT_EQ(data[0], 0xFE);
  EXPECT_EQ(data[3], 0xFF);
  EXPECT_EQ(data[4], 0x04);
  EXPECT_EQ(data[7], 0x01);
  EXPECT_EQ(data[21], 4);  // string length prefix, low byte first
  EXPECT_EQ(std::memcmp(data + 25, "TV2P", 4), 0);

  int32_t i2 = 0;
  uint32_t u2 = 0;
  float f2 = 0;
  double d2 = 0;
  bool b2 = false;
  std::string s;
  int pos = chunk.Get(&i2, 0);
  pos = chunk.Get(&u2, pos);
  pos = chunk.Get(&f2, pos);
  pos = chunk.Get(&d2, pos);
  pos = chunk.Get(&b2, pos);
  pos = chunk.GetStr(s, pos);
  // A failed read would hand -1 to the next one, which fails in turn, so this one check covers the
  // whole chain.
  EXPECT_EQ(pos, chunk.Size());
  EXPECT_EQ(i2, i);
  EXPECT_EQ(u2, u);
  EXPECT_EQ(f2, f);
  EXPECT_EQ(d2, d);
  EXPECT_EQ(b2, b);
  EXPECT_EQ(s, "TV2P");
}

TEST(IByteChunkTest, HostileStringLengthsFailAndLeaveTheOutputUntouched)
{
  // 5 is just one more than the four bytes present; the huge lengths would overflow an int if
  // added to the position.
  for (int32_t length : {-1, INT_MIN, 5, 1 << 30, INT_MAX})
  {
    IByteChunk chunk;
    chunk.Put(&length);
    chunk.PutBytes("abcd", 4);  // four bytes follow whatever the prefix claims
    std::string s = "keep";
    EXPECT_EQ(chunk.GetStr(s, 0), -1) << length;
    EXPECT_EQ(s, "keep");
  }
  IByteChunk shortPrefix;
  shortPrefix.PutBytes("\x02\x00", 2);
  std::string s = "keep";
  EXPECT_EQ(shortPrefix.GetStr(s, 0), -1);
  EXPECT_EQ(s, "keep");
}

TEST(IByteChunkTest, ReadsOutsideTheChunkFail)
{
  IByteChunk chunk;
  const double d = 3.;
  chunk.Put(&d);
  double out = 7.;
  // The chunk has 8 bytes, so even position 1 leaves one too few for a double.
  for (int pos : {-1, 1, 8, 9, INT_MAX, INT_MIN})
  {
    EXPECT_EQ(chunk.Get(&out, pos), -1) << pos;
    EXPECT_EQ(out, 7.);
  }
  uint8_t bytes[4] = {};
  EXPECT_EQ(chunk.GetBytes(bytes, -4, 0), -1);
  EXPECT_EQ(chunk.GetBytes(bytes, 4, 6), -1);
  EXPECT_EQ(chunk.GetBytes(bytes, 0, 8), 8);  // an empty read at the end is fine
  EXPECT_EQ(chunk.GetBytes(nullptr, 4, 0), -1);
}

TEST(IByteChunkTest, BadWritesLeaveTheChunkUnchanged)
{
  IByteChunk chunk;
  chunk.PutStr("x");
  EXPECT_EQ(chunk.PutBytes("abc", -1), -1);
  EXPECT_EQ(chunk.PutBytes(nullptr, 3), -1);
  // Four length bytes and one character.
  EXPECT_EQ(chunk.Size(), 5);
}

TEST(IByteChunkTest, ResizeAndClear)
{
  IByteChunk chunk;
  EXPECT_EQ(chunk.Resize(6), 6);
  // Bytes gained by growing are zero.
  EXPECT_EQ(chunk.GetData()[5], 0);
  // A negative size is ignored and the current size returned.
  EXPECT_EQ(chunk.Resize(-3), 6);
  EXPECT_EQ(chunk.Resize(2), 2);
  IByteChunk other;
  other.PutChunk(chunk);
  EXPECT_TRUE(other.IsEqual(chunk));
  chunk.Clear();
  EXPECT_EQ(chunk.Size(), 0);
}

TEST(IByteChunkTest, BytesAreTakenOverAndHandedOnWithoutACopy)
{
  std::vector<uint8_t> bytes = {7, 0, 0, 0, 9};
  const uint8_t* storage = bytes.data();
  IByteChunk chunk(std::move(bytes));
  EXPECT_EQ(chunk.GetData(), storage);
  int32_t value = 0;
  EXPECT_EQ(chunk.Get(&value, 0), 4);
  EXPECT_EQ(value, 7);

  // Room reserved ahead keeps later appends in the same storage; a hopeless size is ignored.
  chunk.Reserve(64);
  const uint8_t* reserved = chunk.GetData();
  const std::vector<uint8_t> tail(59, 1);
  // 5 + 59 = 64 fills the reservation exactly.
  EXPECT_EQ(chunk.PutBytes(tail.data(), 59), 64);
  chunk.Reserve(-1);
  EXPECT_EQ(chunk.GetData(), reserved);

  const std::vector<uint8_t> taken = chunk.TakeBytes();
  EXPECT_EQ(taken.data(), reserved);
  EXPECT_EQ(chunk.Size(), 0);
}
}  // namespace
