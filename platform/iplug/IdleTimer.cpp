// Thread-based idle timer.
#include "platform/iplug/IdleTimer.h"

#include <algorithm>

namespace iplug
{
ThreadIdleTimer::~ThreadIdleTimer() { Stop(); }

void ThreadIdleTimer::Start(std::function<void()> tick, std::chrono::milliseconds period)
{
  if (!tick)
    return;
  std::thread finished;
  {
    std::lock_guard lock(mMutex);
    if (mThread.joinable())
    {
      if (!mStopRequested || mThread.get_id() == std::this_thread::get_id())
        return;
      finished = std::move(mThread);  // stopped from inside its own tick: collect it before starting anew
    }
  }
  if (finished.joinable())
    finished.join();
  std::lock_guard lock(mMutex);
  if (mThread.joinable())
    return;
  mStopRequested = false;
  mThread = std::thread(&ThreadIdleTimer::Run, this, std::move(tick), period);
}

void ThreadIdleTimer::Stop()
{
  std::thread thread;
  {
    std::lock_guard lock(mMutex);
    mStopRequested = true;
    if (!mThread.joinable())
      return;
    if (mThread.get_id() == std::this_thread::get_id())
      return;  // the tick thread ends after this tick; a later Stop or the destructor joins it
    thread = std::move(mThread);
  }
  mWake.notify_all();
  thread.join();
}

bool ThreadIdleTimer::IsRunning() const
{
  std::lock_guard lock(mMutex);
  return mThread.joinable() && !mStopRequested;
}

void ThreadIdleTimer::Run(std::function<void()> tick, std::chrono::milliseconds period)
{
  auto next = std::chrono::steady_clock::now() + period;
  std::unique_lock lock(mMutex);
  while (!mStopRequested)
  {
    if (mWake.wait_until(lock, next, [this] { return mStopRequested; }))
      break;
    lock.unlock();
    tick();
    lock.lock();
    // After a slow tick, wait a whole period rather than firing a burst to catch up.
    next = std::max(next + period, std::chrono::steady_clock::now());
  }
}
}  // namespace iplug
