// A periodic worker's loop: task, pause, until stopped; nothing it throws leaves the thread.
#include "platform/worker/PeriodicWorker.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <exception>
#include <string>
#include <system_error>

namespace
{
// The running flag of the worker whose task runs on this thread; a stop from that task must not touch the thread
// object, which its owner may still be assigning.
thread_local const std::atomic<bool>* tOwnFlag = nullptr;
}  // namespace

PeriodicWorker::PeriodicWorker(std::string name) : mName(std::move(name)) { sem_init(&mSignal, 0, 0); }

PeriodicWorker::~PeriodicWorker()
{
  stop();
  sem_destroy(&mSignal);
}

bool PeriodicWorker::start(std::function<bool()> task, int pauseMs, int idlePauseMs)
{
  if (mRunning.load(std::memory_order_acquire))
    return true;
  // A worker that stopped itself still holds its thread, which ends once it sees the cleared flag.
  if (mThread.joinable())
    mThread.join();
  // The posts of earlier stops and wakes would end the new thread's first pauses; a wake raised meanwhile is served
  // by its first turn, which begins after it. Cleared after the posts are taken, so a wake from here on posts again.
  while (sem_trywait(&mSignal) == 0)
  {
  }
  mWakePending.store(false, std::memory_order_release);
  mRunning.store(true, std::memory_order_release);
  try
  {
    mThread = std::thread(&PeriodicWorker::run, this, std::move(task), pauseMs, idlePauseMs);
  }
  catch (const std::system_error& e)
  {
    mRunning.store(false, std::memory_order_release);
    std::fprintf(stderr, "[%s] Couldn't start a worker thread: %s\n", mName.c_str(), e.what());
    return false;
  }
  return true;
}

void PeriodicWorker::stop()
{
  mRunning.store(false, std::memory_order_release);
  sem_post(&mSignal);
  if (tOwnFlag == &mRunning || !mThread.joinable())
    return;
  mThread.join();
}

void PeriodicWorker::wake()
{
  if (!mWakePending.exchange(true, std::memory_order_acq_rel))
    sem_post(&mSignal);
}

bool PeriodicWorker::pause(int ms)
{
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  const long long length = ms > 0 ? ms : 0;
  deadline.tv_sec += time_t(length / 1000);
  deadline.tv_nsec += long(length % 1000) * 1'000'000L;
  if (deadline.tv_nsec >= 1'000'000'000L)
  {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1'000'000'000L;
  }
  while (mRunning.load(std::memory_order_acquire) && sem_clockwait(&mSignal, CLOCK_MONOTONIC, &deadline) != 0 &&
         errno == EINTR)
  {
  }
  // A wake from here on comes after the turn that follows has begun, and brings another.
  mWakePending.store(false, std::memory_order_release);
  return mRunning.load(std::memory_order_acquire);
}

void PeriodicWorker::run(std::function<bool()> task, int pauseMs, int idlePauseMs)
{
  tOwnFlag = &mRunning;
  std::string lastError;
  while (mRunning.load(std::memory_order_acquire))
  {
    bool busy = true;
    try
    {
      busy = task();
      lastError.clear();
    }
    catch (const std::exception& e)
    {
      // Once per run of equal failures, so a fault that repeats every tick does not flood the log.
      if (lastError != e.what())
      {
        lastError = e.what();
        std::fprintf(stderr, "[%s] The worker's task failed: %s\n", mName.c_str(), e.what());
      }
    }
    catch (...)
    {
      if (lastError != "?")
      {
        lastError = "?";
        std::fprintf(stderr, "[%s] The worker's task failed\n", mName.c_str());
      }
    }
    if (!pause(busy ? pauseMs : idlePauseMs))
      break;
  }
}
