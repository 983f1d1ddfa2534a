// Counts the calls that take a lock (a mutex or a reader/writer lock, waiting or trying) on the calling thread, for
// tests that prove a path never takes one. A test program that links the lock_calls object library replaces the
// pthread entry points std::mutex and std::shared_mutex reach; ThreadSanitizer owns them itself, so the count is
// only taken in builds without it.
#pragma once

#if !defined(__SANITIZE_THREAD__)
#define TESSALOOM_COUNT_LOCKS 1
#endif

void StartCountingLockCalls();
// The number of lock calls on this thread since StartCountingLockCalls.
long StopCountingLockCalls();
