// The loader threads of audio and project loads: one thread per job, reaped lazily, joined at the end.
#pragma once

#include "storage/load/AudioLoadJob.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Tessaloom
{
// Starts come from the UI thread and from dialog threads at once, so every operation takes the set's own mutex.
class LoaderThreadSet
{
public:
  LoaderThreadSet() = default;
  ~LoaderThreadSet() { JoinAll(); }
  LoaderThreadSet(const LoaderThreadSet&) = delete;
  LoaderThreadSet& operator=(const LoaderThreadSet&) = delete;

  // Any thread but a loader: joins the finished threads, then runs the job on a new thread. Throws
  // std::system_error when no thread can be started (the job is then dropped without running).
  void StartAudioLoad(AudioLoadJob job);
  // The same for any other job body.
  void Start(std::function<void()> body);
  // The owner's destructor: waits for every thread.
  void JoinAll();
  // Threads not yet reaped (finished or not).
  size_t Count();
  // Threads whose job has not finished yet.
  size_t Running();

private:
  struct Entry
  {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  std::mutex mMutex;
  std::vector<Entry> mEntries;
};
}  // namespace Tessaloom
