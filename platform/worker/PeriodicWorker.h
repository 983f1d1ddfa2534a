// A thread that runs one task, then pauses after each run, until stopped: the controller worker, and the plug-in's
// committer of recording memory. The task says whether it is busy, and the pause is short after a busy run and long
// after an idle one; a wake ends it early.
#pragma once

#include <atomic>
#include <functional>
#include <semaphore.h>
#include <string>
#include <thread>
#include <utility>

class PeriodicWorker
{
public:
  // name: the worker's own in its log words ("Controllers", "Samples").
  explicit PeriodicWorker(std::string name);
  // Stops and joins.
  ~PeriodicWorker();
  PeriodicWorker(const PeriodicWorker&) = delete;
  PeriodicWorker& operator=(const PeriodicWorker&) = delete;

  // Owner's thread. Does nothing while running (the task passed in is dropped). False when no thread could be
  // made. After a run that returned true the worker pauses pauseMs, after one that returned false idlePauseMs. A
  // task that throws is reported on stderr under the worker's name, counts as busy and runs again after pauseMs.
  bool start(std::function<bool()> task, int pauseMs, int idlePauseMs);
  // Owner's thread: returns after the current task; a pause under way ends at once. From the worker's own thread
  // (the task stopping itself) it only ends the loop; the owner's next stop joins the thread.
  void stop();
  bool running() const { return mRunning.load(std::memory_order_acquire); }
  // Any thread, the audio thread too: the pause under way ends at once, or the next one when the task runs now, so
  // the task runs again without waiting out its period; while stopped, the first turn of the next start serves it.
  // Never blocks or allocates: an atomic exchange, and a post of the worker's semaphore only when no wake is pending
  // already.
  void wake();

private:
  void run(std::function<bool()> task, int pauseMs, int idlePauseMs);
  // False once stopped; otherwise true when the pause ran out.
  bool pause(int ms);

  const std::string mName;
  std::thread mThread;
  std::atomic<bool> mRunning{false};
  // Posted by a stop and by a wake, waited on by the pause: a post before the pause begins ends it at once.
  sem_t mSignal{};
  std::atomic<bool> mWakePending{false};
};
