// The lock-free MIDI queue: order, capacity, and a producer and consumer on two threads.
#include "platform/iplug/app/MidiQueue.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
// Puts n in the offset and its low 14 bits in the two data bytes, so each field can be checked:
// 200 gives offset 200, data 72 and 1.
iplug::IMidiMsg Numbered(unsigned n)
{
  return iplug::IMidiMsg(static_cast<int>(n), 0x90, static_cast<uint8_t>(n & 0x7F),
                         static_cast<uint8_t>((n >> 7) & 0x7F));
}

TEST(MidiQueue, KeepsOrderAndRefusesWhenFull)
{
  iplug::MidiQueue<4> queue;
  for (unsigned n = 0; n < 4; ++n)
    EXPECT_TRUE(queue.Push(Numbered(n)));
  // The refused fifth message must not overwrite a held one: the pops below still give 0 to 3.
  EXPECT_FALSE(queue.Push(Numbered(4)));
  iplug::IMidiMsg msg;
  for (unsigned n = 0; n < 4; ++n)
  {
    ASSERT_TRUE(queue.Pop(msg));
    EXPECT_EQ(msg.mOffset, static_cast<int>(n));
  }
  EXPECT_FALSE(queue.Pop(msg));
}

TEST(MidiQueue, ConcurrentProducerAndConsumerSeeEveryMessageOnceInOrder)
{
  constexpr unsigned kCount = 200000;
  iplug::MidiQueue<64> queue;
  std::thread producer(
    [&]
    {
      // n advances only when a push succeeds, so a full queue delays a message instead of skipping
      // it.
      for (unsigned n = 0; n < kCount;)
        if (queue.Push(Numbered(n)))
          ++n;
        else
          std::this_thread::yield();
    });
  unsigned expected = 0;
  iplug::IMidiMsg msg;
  while (expected < kCount)
  {
    if (!queue.Pop(msg))
    {
      std::this_thread::yield();
      continue;
    }
    const iplug::IMidiMsg want = Numbered(expected);
    ASSERT_EQ(msg.mOffset, want.mOffset);
    ASSERT_EQ(msg.mData1, want.mData1);
    ASSERT_EQ(msg.mData2, want.mData2);
    ++expected;
  }
  producer.join();
  // With the producer joined nothing more can arrive, so a message left here would be a surplus
  // one.
  EXPECT_FALSE(queue.Pop(msg));
}
}  // namespace
