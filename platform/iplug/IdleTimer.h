// The periodic idle tick that drives a plug-in's OnIdle (through IPlugAPIBase::IdleTick) every 20 ms.
//
// Who drives it: the VST3 wrapper from a timer on the host's run loop (the host's UI thread); the standalone
// wrapper from its main loop or, where it has none, from a ThreadIdleTimer; the test host by explicit ticks.
// Whoever starts a timer stops it before the plug-in it drives is destroyed: Stop returns only after the last
// tick has finished, so no tick ever reaches a destroyed plug-in.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace iplug
{
inline constexpr std::chrono::milliseconds kIdleTimerPeriod{20};

class IdleTimer
{
public:
  virtual ~IdleTimer() = default;
  virtual void Start(std::function<void()> tick, std::chrono::milliseconds period = kIdleTimerPeriod) = 0;
  virtual void Stop() = 0;
  virtual bool IsRunning() const = 0;
};

// A timer on its own thread. Its ticks run on that thread, so it suits a program whose UI work happens on no
// other thread. Destroying it stops it.
class ThreadIdleTimer final : public IdleTimer
{
public:
  ThreadIdleTimer() = default;
  ~ThreadIdleTimer() override;
  ThreadIdleTimer(const ThreadIdleTimer&) = delete;
  ThreadIdleTimer& operator=(const ThreadIdleTimer&) = delete;

  // Does nothing while running.
  void Start(std::function<void()> tick, std::chrono::milliseconds period = kIdleTimerPeriod) override;
  // Waits for a running tick to finish. Called from inside a tick it only ends the ticking (the timer must then
  // be destroyed from another thread).
  void Stop() override;
  bool IsRunning() const override;

private:
  void Run(std::function<void()> tick, std::chrono::milliseconds period);

  mutable std::mutex mMutex;
  std::condition_variable mWake;
  bool mStopRequested = false;
  std::thread mThread;
};
}  // namespace iplug
