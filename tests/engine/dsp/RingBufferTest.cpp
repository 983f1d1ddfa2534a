// The ring through which one layer hears the other.
#include "engine/dsp/RingBuffer.h"

#include <gtest/gtest.h>

TEST(RingBufferTest, HoldsTwoSecondsAndReadsBackLinearly)
{
  RingBuffer ring;
  ring.Reset(48000.0f);
  EXPECT_EQ(ring.Length(), 131072u);  // the smallest power of two holding 96000 samples
  EXPECT_EQ(ring.SampleRate(), 48000);

  for (int i = 0; i < 200000; ++i)  // wraps the ring
    ring.Write(float(i));
  const uint64_t counter = ring.Counter();
  EXPECT_EQ(counter, 200000u);
  EXPECT_FLOAT_EQ(ring.ReadLinear(counter, 0.0f), 199999.0f);
  EXPECT_FLOAT_EQ(ring.ReadLinear(counter, 10.0f), 199989.0f);
  EXPECT_FLOAT_EQ(ring.ReadLinear(counter, 10.25f), 199988.75f);

  ring.Reset(44100.0f);
  EXPECT_EQ(ring.Counter(), 0u);
  EXPECT_FLOAT_EQ(ring.ReadLinear(1, 0.0f), 0.0f);
}
