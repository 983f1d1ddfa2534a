// The one thread on which the host opens and closes its JACK clients. libjack 0.126 keeps one message buffer for the
// whole process and tears it down when a client cannot reach its server: two opens or closes at once leave a thread
// that no one wakes, and the caller waits for it for good. Here they run one at a time, and the caller waits for
// each a bounded time; one that does not end in time is left to end on the lane, which takes no other job until
// it has.
//
// Threads: Run is called from the UI thread; the jobs run on the lane's own thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace iplug
{
class JackLane
{
public:
  JackLane() = default;
  // Waits for the job at hand at most kStopLimit, then leaves the lane's thread to it.
  ~JackLane();
  JackLane(const JackLane&) = delete;
  JackLane& operator=(const JackLane&) = delete;

  enum class Outcome
  {
    kDone,
    kLate,  // it did not end in time, and ends on the lane later
    kRefused,  // the lane is still busy with a job that was late: this one never runs
  };
  // Runs the job on the lane and waits for it at most `limit`.
  Outcome Run(std::function<void()> job, std::chrono::milliseconds limit);

  static constexpr std::chrono::milliseconds kStopLimit{2000};

private:
  // Shared with the thread, which may outlive the lane when a job never ends.
  struct State
  {
    std::mutex lock;
    std::condition_variable wake;
    std::function<void()> job;
    bool busy = false;
    bool stop = false;
    unsigned long done = 0;
  };
  static void Serve(const std::shared_ptr<State>& state);

  std::shared_ptr<State> mState = std::make_shared<State>();
  std::thread mThread;
};
}  // namespace iplug
