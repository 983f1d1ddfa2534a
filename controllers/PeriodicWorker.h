// A thread that runs one task, then pauses a fixed time after each run, until stopped: the controller worker.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

class PeriodicWorker
{
public:
  PeriodicWorker() = default;
  // Stops and joins.
  ~PeriodicWorker();
  PeriodicWorker(const PeriodicWorker&) = delete;
  PeriodicWorker& operator=(const PeriodicWorker&) = delete;

  // Owner's thread. Does nothing while running (the task passed in is dropped). False when no thread could be
  // made. A task that throws is reported on stderr and runs again at the next tick.
  bool start(std::function<void()> task, int pauseMs);
  // Owner's thread: returns after the current task and at most one pause. From the worker's own thread (the task
  // stopping itself) it only ends the loop; the owner's next stop joins the thread.
  void stop();
  bool running() const { return mRunning.load(std::memory_order_acquire); }

private:
  static void run(std::atomic<bool>& running, std::function<void()> task, int pauseMs);

  std::thread mThread;
  std::atomic<bool> mRunning{false};
};
