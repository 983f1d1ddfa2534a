// Executing a transform never touches the heap, so the audio thread may call it.
#include "platform/pffft/pffft.h"

#include <gtest/gtest.h>

#include <cstddef>

// The sanitizers own malloc themselves; the count is only taken in plain builds.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define TESSALOOM_COUNT_ALLOCATIONS 1

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace
{
thread_local bool gCounting = false;
thread_local long gHeapCalls = 0;

void Note()
{
  if (gCounting)
    ++gHeapCalls;
}
} // namespace

extern "C" {
void* malloc(size_t n)
{
  Note();
  return __libc_malloc(n);
}
void* calloc(size_t count, size_t n)
{
  Note();
  return __libc_calloc(count, n);
}
void* realloc(void* p, size_t n)
{
  Note();
  return __libc_realloc(p, n);
}
void free(void* p)
{
  Note();
  __libc_free(p);
}
void* memalign(size_t alignment, size_t n)
{
  Note();
  return __libc_memalign(alignment, n);
}
void* aligned_alloc(size_t alignment, size_t n)
{
  Note();
  return __libc_memalign(alignment, n);
}
int posix_memalign(void** p, size_t alignment, size_t n)
{
  Note();
  *p = __libc_memalign(alignment, n);
  return *p != nullptr ? 0 : 12;
}
}
#endif

TEST(Pffft, TransformsDoNotAllocate)
{
#ifndef TESSALOOM_COUNT_ALLOCATIONS
  GTEST_SKIP() << "allocation counting needs a build without sanitizers";
#else
  for (const pffft_transform_t transform : {PFFFT_REAL, PFFFT_COMPLEX})
    for (int n : {64, 2048, 4096, 65536})
    {
      PFFFT_Setup* setup = pffft_new_setup(n, transform);
      ASSERT_NE(setup, nullptr);
      const size_t floats = transform == PFFFT_REAL ? size_t(n) : size_t(n) * 2;
      auto* buffer = static_cast<float*>(pffft_aligned_malloc(floats * sizeof(float)));
      auto* misaligned = static_cast<float*>(pffft_aligned_malloc((floats + 1) * sizeof(float)));
      for (size_t i = 0; i < floats; ++i)
        buffer[i] = misaligned[i + 1] = float(i % 13);
      gHeapCalls = 0;
      gCounting = true;
      for (int i = 0; i < 4; ++i)
      {
        pffft_transform_ordered(setup, buffer, buffer, nullptr, PFFFT_FORWARD);
        pffft_transform_ordered(setup, buffer, buffer, nullptr, PFFFT_BACKWARD);
        pffft_transform_ordered(setup, misaligned + 1, misaligned + 1, nullptr, PFFFT_FORWARD);
        pffft_transform_ordered(setup, misaligned + 1, misaligned + 1, nullptr, PFFFT_BACKWARD);
      }
      gCounting = false;
      EXPECT_EQ(gHeapCalls, 0) << n << (transform == PFFFT_REAL ? " real" : " complex");
      pffft_aligned_free(buffer);
      pffft_aligned_free(misaligned);
      pffft_destroy_setup(setup);
    }
#endif
}
