// The counting allocator behind HeapCalls.h: forwards to glibc's own entry points and counts while asked to.
#include "tests/HeapCalls.h"

#include <cstddef>

namespace
{
// Both variables are per thread, so what other threads allocate during a measurement stays out of
// the count.
thread_local bool gCounting = false;
thread_local long gHeapCalls = 0;
}  // namespace

void StartCountingHeapCalls()
{
  gHeapCalls = 0;
  gCounting = true;
}

long StopCountingHeapCalls()
{
  gCounting = false;
  return gHeapCalls;
}

#ifdef TESSALOOM_COUNT_ALLOCATIONS
namespace
{
// Runs inside each replaced entry point, so it must not allocate: that would re-enter malloc and
// recurse.
void Note()
{
  if (gCounting)
    ++gHeapCalls;
}
}  // namespace

// glibc's internal entry points. Forwarding to these names instead of malloc or free keeps the
// replacements from calling themselves.
extern "C"
{
  void* __libc_malloc(size_t);
  void* __libc_calloc(size_t, size_t);
  void* __libc_realloc(void*, size_t);
  void* __libc_memalign(size_t, size_t);
  void __libc_free(void*);
}
extern "C"
{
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
  // Releases count too, even of a null pointer: one malloc followed by its free gives 2.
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
