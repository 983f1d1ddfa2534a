// A periodic worker's loop: task, pause, until stopped; nothing it throws leaves the thread.
#include "platform/worker/PeriodicWorker.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <system_error>

namespace
{
// The running flag of the worker whose task runs on this thread; a stop from that task must not touch the thread
// object, which its owner may still be assigning.
thread_local const std::atomic<bool>* tOwnFlag = nullptr;
}  // namespace

PeriodicWorker::~PeriodicWorker() { stop(); }

bool PeriodicWorker::start(std::function<bool()> task, int pauseMs, int idlePauseMs)
{
  if (mRunning.load(std::memory_order_acquire))
    return true;
  // A worker that stopped itself still holds its thread, which ends once it sees the cleared flag.
  if (mThread.joinable())
    mThread.join();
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
  {
    std::lock_guard lock(mMutex);
    mRunning.store(false, std::memory_order_release);
  }
  mWake.notify_all();
  if (tOwnFlag == &mRunning || !mThread.joinable())
    return;
  mThread.join();
}

bool PeriodicWorker::pause(int ms)
{
  using Clock = std::chrono::steady_clock;
  const Clock::time_point now = Clock::now();
  const auto length = std::chrono::milliseconds(ms > 0 ? ms : 0);
  const Clock::time_point deadline = now > Clock::time_point::max() - length ? Clock::time_point::max() : now + length;
  std::unique_lock lock(mMutex);
  return !mWake.wait_until(lock, deadline, [this] { return !mRunning.load(std::memory_order_acquire); });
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
