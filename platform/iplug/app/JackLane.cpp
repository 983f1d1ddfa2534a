// One thread for the opens and closes of the host's JACK clients.
#include "platform/iplug/app/JackLane.h"

#include <system_error>
#include <utility>

namespace iplug
{
JackLane::~JackLane()
{
  if (!mThread.joinable())
    return;
  std::unique_lock<std::mutex> lock(mState->lock);
  mState->stop = true;
  mState->wake.notify_all();
  const bool idle = mState->wake.wait_for(lock, kStopLimit, [this] { return !mState->busy; });
  // The thread must take this lock again to leave its wait, so joining while holding it would
  // deadlock.
  lock.unlock();
  if (idle)
    mThread.join();
  else
    mThread.detach();
}

JackLane::Outcome JackLane::Run(std::function<void()> job, std::chrono::milliseconds limit)
{
  std::unique_lock<std::mutex> lock(mState->lock);
  if (mState->busy)
    return Outcome::kRefused;
  if (!mThread.joinable())
  {
    try
    {
      // The thread gets its own copy of the shared pointer, which keeps the state alive after a
      // detach.
      mThread = std::thread(Serve, mState);
    }
    catch (const std::system_error&)
    {
      return Outcome::kRefused;
    }
  }
  mState->job = std::move(job);
  mState->busy = true;
  // With one job at a time, the next completion is this one's: after 4 finished jobs the ticket is
  // 5.
  const unsigned long ticket = mState->done + 1;
  mState->wake.notify_all();
  return mState->wake.wait_for(lock, limit, [&] { return mState->done >= ticket; }) ? Outcome::kDone : Outcome::kLate;
}

void JackLane::Serve(const std::shared_ptr<State>& state)
{
  std::unique_lock<std::mutex> lock(state->lock);
  for (;;)
  {
    state->wake.wait(lock, [&] { return state->job || state->stop; });
    if (!state->job)
      return;
    std::function<void()> job = std::move(state->job);
    state->job = nullptr;
    // Unlocked while the job runs, or a timed wait could not return at its limit.
    lock.unlock();
    job();
    // What the job captured is released before the caller hears it is done.
    job = nullptr;
    lock.lock();
    state->busy = false;
    ++state->done;
    state->wake.notify_all();
  }
}
}  // namespace iplug
