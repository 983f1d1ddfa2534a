// Executing a transform never touches the heap, so the audio thread may call it.
#include "platform/pffft/pffft.h"

#include "tests/HeapCalls.h"

#include <gtest/gtest.h>

#include <cstddef>

TEST(Pffft, TransformsDoNotAllocate)
{
#ifndef TESSALOOM_COUNT_ALLOCATIONS
  GTEST_SKIP() << "allocation counting needs a build without sanitizers";
#else
  // Sizes run from 64 to 65536 for both transform kinds, so a scratch buffer taken from the heap
  // only above some length would show up too.
  for (const pffft_transform_t transform : {PFFFT_REAL, PFFFT_COMPLEX})
    for (int n : {64, 2048, 4096, 65536})
    {
      PFFFT_Setup* setup = pffft_new_setup(n, transform);
      ASSERT_NE(setup, nullptr);
      // A complex transform works on n interleaved real and imaginary pairs: n = 64 needs 128
      // floats, against 64 for a real one.
      const size_t floats = transform == PFFFT_REAL ? size_t(n) : size_t(n) * 2;
      auto* buffer = static_cast<float*>(pffft_aligned_malloc(floats * sizeof(float)));
      // The spare float keeps `misaligned + 1` in bounds for the full transform length.
      auto* misaligned = static_cast<float*>(pffft_aligned_malloc((floats + 1) * sizeof(float)));
      for (size_t i = 0; i < floats; ++i)
        buffer[i] = misaligned[i + 1] = float(i % 13);
      // Setup and buffers are created before counting starts and freed after it stops, so their
      // own allocations stay out of the count.
      StartCountingHeapCalls();
      for (int i = 0; i < 4; ++i)
      {
        pffft_transform_ordered(setup, buffer, buffer, nullptr, PFFFT_FORWARD);
        pffft_transform_ordered(setup, buffer, buffer, nullptr, PFFFT_BACKWARD);
        pffft_transform_ordered(setup, misaligned + 1, misaligned + 1, nullptr, PFFFT_FORWARD);
        pffft_transform_ordered(setup, misaligned + 1, misaligned + 1, nullptr, PFFFT_BACKWARD);
      }
      EXPECT_EQ(StopCountingHeapCalls(), 0) << n << (transform == PFFFT_REAL ? " real" : " complex");
      pffft_aligned_free(buffer);
      pffft_aligned_free(misaligned);
      pffft_destroy_setup(setup);
    }
#endif
}
