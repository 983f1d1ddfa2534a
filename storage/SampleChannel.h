// Float storage for sample-buffer channels whose memory is committed page by page as audio is written, and the
// committing of a stretch of it ahead of the thread that will write it.
#pragma once

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>
#include <vector>

// Blocks of at least kMapBytes are anonymous mappings: they read as zero and take no memory until a page is written,
// so a buffer of 150 s costs nothing while it holds nothing. (calloc would not do: once glibc has freed a block that
// large it raises its mapping threshold and hands the next one out of the heap, zero-filled by hand.) Smaller blocks
// come from calloc. Either way the block starts as zeros, so default construction of the elements is skipped: a
// channel sized by its constructor reads as zero without the whole capacity being touched.
// Because of that, resize(n) without a value may only grow into memory that was never used: channels are sized once
// and grown with an explicit value.
template <typename T> struct ZeroPageAllocator
{
  using value_type = T;
  static constexpr size_t kMapBytes = size_t(1) << 20;

  ZeroPageAllocator() = default;
  template <typename U> ZeroPageAllocator(const ZeroPageAllocator<U>&) noexcept {}

  T* allocate(size_t n)
  {
    if (n > static_cast<size_t>(-1) / sizeof(T))
      throw std::bad_alloc();
    const size_t bytes = n * sizeof(T);
    if (bytes >= kMapBytes)
    {
      void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (p == MAP_FAILED)
        throw std::bad_alloc();
      return static_cast<T*>(p);
    }
    void* p = std::calloc(n == 0 ? 1 : n, sizeof(T));
    if (p == nullptr)
      throw std::bad_alloc();
    return static_cast<T*>(p);
  }

  void deallocate(T* p, size_t n) noexcept
  {
    if (n * sizeof(T) >= kMapBytes)
      munmap(p, n * sizeof(T));
    else
      std::free(p);
  }

  template <typename U> void construct(U*) noexcept {}
  template <typename U, typename... Args> void construct(U* p, Args&&... args)
  {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }

  template <typename U> bool operator==(const ZeroPageAllocator<U>&) const noexcept { return true; }
};

using SampleChannel = std::vector<float, ZeroPageAllocator<float>>;

// Off the audio thread, on memory no other thread reads or writes meanwhile (not yet handed over): writes every page
// of values[0..count) once, so that the audio thread's first write there takes no page fault. A real write: on a
// virtual machine a page the kernel only mapped may still cost the first write to it dearly. Each write stores the
// value it read.
inline void CommitMemory(float* values, size_t count)
{
  if (values == nullptr || count == 0)
    return;
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t end = reinterpret_cast<uintptr_t>(values + count);
  for (uintptr_t at = reinterpret_cast<uintptr_t>(values); at < end; at = (at & ~(page - 1)) + page)
  {
    std::atomic_ref<float> value(*reinterpret_cast<float*>(at));
    float seen = value.load(std::memory_order_relaxed);
    value.compare_exchange_strong(seen, seen, std::memory_order_relaxed);
  }
}

// Off the audio thread, on memory the audio thread may read or write meanwhile: has the kernel map every page of
// values[0..count) writable without a write of this thread, by locking a stretch at a time for a moment (within
// the smallest locking limit a system sets). What the kernel does where MADV_POPULATE_WRITE is missing (before Linux
// 5.14). False when a stretch could not be locked.
inline bool PrefaultByLocking(float* values, size_t count)
{
  constexpr size_t kStretchBytes = size_t(64) << 10;
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t end = reinterpret_cast<uintptr_t>(values + count);
  for (uintptr_t at = reinterpret_cast<uintptr_t>(values) & ~(page - 1); at < end; at += kStretchBytes)
  {
    const size_t bytes = std::min<size_t>(kStretchBytes, end - at);
    if (mlock(reinterpret_cast<void*>(at), bytes) != 0)
      return false;
    munlock(reinterpret_cast<void*>(at), bytes);
  }
  return true;
}

// Off the audio thread, on memory the audio thread may read or write meanwhile: the kernel maps every page of
// values[0..count) writable without touching what it holds, so no access of this thread meets the audio thread's
// (MADV_POPULATE_WRITE, else PrefaultByLocking). False, said once on stderr, when neither could: the pages stay as
// they are and a take may fault them on the audio thread.
inline bool PrefaultMemory(float* values, size_t count)
{
  if (values == nullptr || count == 0)
    return true;
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t begin = reinterpret_cast<uintptr_t>(values) & ~(page - 1);
  const uintptr_t end = reinterpret_cast<uintptr_t>(values + count);
  if (madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE) == 0)
    return true;
  // EINVAL: a kernel without the advice. Other errors (memory short, a signal) are tried again next time.
  if (errno != EINVAL)
    return false;
  if (PrefaultByLocking(values, count))
    return true;
  static std::atomic<bool> told{false};
  if (!told.exchange(true))
    std::fprintf(stderr, "[Samples] This system can commit no memory ahead of a take (no MADV_POPULATE_WRITE, "
                         "no memory locking): a take may wait for memory on the audio thread\n");
  return false;
}
