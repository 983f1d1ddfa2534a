// Reading a chunk in order through a byte source and appending through a byte sink.
#include "platform/iplug/IByteStream.h"

#include <gtest/gtest.h>

#include <vector>

using namespace iplug;

namespace
{
TEST(IByteStreamTest, ChunkSourceReadsAndSkipsInPlaceAndNeverPastTheEnd)
{
  IByteChunk chunk(std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8});
  IByteChunkSource source(chunk, 2);
  EXPECT_EQ(source.Remaining(), 6u);
  uint8_t two[2] = {};
  ASSERT_TRUE(source.Read(two, 2));
  EXPECT_EQ(two[0], 3);
  EXPECT_EQ(two[1], 4);
  ASSERT_TRUE(source.Skip(1));
  EXPECT_EQ(source.Pos(), 5);
  uint8_t four[4] = {9, 9, 9, 9};
  EXPECT_FALSE(source.Read(four, 4));
  EXPECT_FALSE(source.Skip(4));
  EXPECT_EQ(source.Remaining(), 3u);
  ASSERT_TRUE(source.Read(four, 3));
  EXPECT_EQ(four[2], 8);
  EXPECT_EQ(source.Remaining(), 0u);

  IByteChunkSource past(chunk, 9);
  EXPECT_EQ(past.Remaining(), 0u);
  EXPECT_FALSE(past.Skip(1));
}

TEST(IByteStreamTest, ChunkSinkAppends)
{
  IByteChunk chunk;
  IByteChunkSink sink(chunk);
  const uint8_t bytes[3] = {4, 5, 6};
  ASSERT_TRUE(sink.Write(bytes, 3));
  ASSERT_TRUE(sink.Write(bytes, 1));
  EXPECT_EQ(chunk.Size(), 4);
  EXPECT_EQ(chunk.GetData()[3], 4);
  // Rewinding drops what the sink wrote, never what the chunk held before it.
  IByteChunkSink again(chunk);
  ASSERT_TRUE(again.Write(bytes, 3));
  ASSERT_TRUE(again.Rewind());
  EXPECT_EQ(chunk.Size(), 4);
}
}  // namespace
