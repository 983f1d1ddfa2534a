// The controller worker's loop: task, pause, until stopped; nothing it throws leaves the thread.
#include "controllers/PeriodicWorker.h"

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

bool PeriodicWorker::start(std::function<void()> task, int pauseMs)
{
  if (mRunning.load(std::memory_order_acquire))
    return true;
  // A worker that stopped itself still holds its thread, which ends once it sees the cleared flag.
  if (mThread.joinable())
    mThread.join();
  mRunning.exchange(true, std::memory_order_acq_rel);
  try
  {
    mThread = std::thread(&PeriodicWorker::run, std::ref(mRunning), std::move(task), pauseMs);
  }
  catch (const std::system_error& e)
  {
    mRunning.store(false, std::memory_order_release);
    std::fprintf(stderr, "[Controllers] Couldn't start the controller worker: %s\n", e.what());
    return false;
  }
  return true;
}

void PeriodicWorker::stop()
{
  mRunning.exchange(false, std::memory_order_acq_rel);
  if (tOwnFlag == &mRunning || !mThread.joinable())
    return;
  mThread.join();
}

void PeriodicWorker::run(std::atomic<bool>& running, std::function<void()> task, int pauseMs)
{
  using Clock = std::chrono::steady_clock;
  tOwnFlag = &running;
  std::string lastError;
  while (running.load(std::memory_order_acquire))
  {
    try
    {
      task();
      lastError.clear();
    }
    catch (const std::exception& e)
    {
      // Once per run of equal failures, so a fault that repeats every tick does not flood the log.
      if (lastError != e.what())
      {
        lastError = e.what();
        std::fprintf(stderr, "[Controllers] Controller tick failed: %s\n", e.what());
      }
    }
    catch (...)
    {
      if (lastError != "?")
      {
        lastError = "?";
        std::fprintf(stderr, "[Controllers] Controller tick failed\n");
      }
    }
    const Clock::time_point now = Clock::now();
    const auto pause = std::chrono::milliseconds(pauseMs > 0 ? pauseMs : 0);
    const Clock::time_point deadline = now > Clock::time_point::max() - pause ? Clock::time_point::max() : now + pause;
    std::this_thread::sleep_until(deadline);
  }
}
