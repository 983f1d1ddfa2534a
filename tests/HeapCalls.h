// Counts the C allocator's calls on the calling thread, for tests that prove a path never touches the heap.
// A test program that links the heap_calls object library replaces malloc and its relatives; the sanitizers own
// the allocator themselves, so the count is only taken in plain builds.
#pragma once

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define TESSALOOM_COUNT_ALLOCATIONS 1
#endif

void StartCountingHeapCalls();
// The number of allocator calls on this thread since StartCountingHeapCalls.
long StopCountingHeapCalls();
