// The counting lock entry points behind LockCalls.h: forward to the C library's own and count while asked to.
#include "tests/LockCalls.h"

#include <dlfcn.h>
#include <pthread.h>

namespace
{
// Per thread, like the count below, so locks that other threads take during a measurement are not
// counted.
thread_local bool gCounting = false;
thread_local long gLockCalls = 0;
}  // namespace

void StartCountingLockCalls()
{
  gLockCalls = 0;
  gCounting = true;
}

long StopCountingLockCalls()
{
  gCounting = false;
  return gLockCalls;
}

#ifdef TESSALOOM_COUNT_LOCKS
namespace
{
void Note()
{
  if (gCounting)
    ++gLockCalls;
}

// The C library's own entry point of that name, looked up once.
template <class Fn> Fn Next(Fn& cached, const char* name)
{
  // RTLD_NEXT searches the objects loaded after this one; a plain lookup could return the
  // replacement itself, which would then call itself forever.
  if (cached == nullptr)
    cached = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
  return cached;
}

// Notes the call before forwarding it, so a try that fails on a busy lock counts as well. The
// pointer comes in by reference so that Next can keep the address it finds for later calls.
template <class Lock> int Counted(int (*&cached)(Lock*), const char* name, Lock* lock)
{
  Note();
  return Next(cached, name)(lock);
}

// One slot per entry point, null from constant initialization, so a lock taken before dynamic
// initializers run still triggers the lookup.
int (*gMutexLock)(pthread_mutex_t*) = nullptr;
int (*gMutexTryLock)(pthread_mutex_t*) = nullptr;
int (*gReadLock)(pthread_rwlock_t*) = nullptr;
int (*gWriteLock)(pthread_rwlock_t*) = nullptr;
int (*gTryReadLock)(pthread_rwlock_t*) = nullptr;
int (*gTryWriteLock)(pthread_rwlock_t*) = nullptr;
}  // namespace

// Unlocking is not replaced: a lock and its unlock count as 1.
extern "C"
{
  int pthread_mutex_lock(pthread_mutex_t* m) { return Counted(gMutexLock, "pthread_mutex_lock", m); }
  int pthread_mutex_trylock(pthread_mutex_t* m) { return Counted(gMutexTryLock, "pthread_mutex_trylock", m); }
  int pthread_rwlock_rdlock(pthread_rwlock_t* l) { return Counted(gReadLock, "pthread_rwlock_rdlock", l); }
  int pthread_rwlock_wrlock(pthread_rwlock_t* l) { return Counted(gWriteLock, "pthread_rwlock_wrlock", l); }
  int pthread_rwlock_tryrdlock(pthread_rwlock_t* l) { return Counted(gTryReadLock, "pthread_rwlock_tryrdlock", l); }
  int pthread_rwlock_trywrlock(pthread_rwlock_t* l) { return Counted(gTryWriteLock, "pthread_rwlock_trywrlock", l); }
}
#endif
