// The preset save queue: one worker thread that writes queued preset files in order and reports each outcome.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Tessaloom::Persistence
{
// Taken when a save is queued; compared with the plug-in's counters when the result comes back.
struct PresetSaveStamp
{
  uint64_t presetRevision = 0;
  uint64_t stateRevision = 0;
  int32_t presetIndex = -1;
};

struct PresetSaveJob
{
  uint64_t id = 0;
  PresetSaveStamp stamp;
  std::string path;
  bool ok = false;
  // Makes the bytes on the save thread just before the write; dropped right after it ran.
  std::function<std::vector<uint8_t>()> produce;
  // When set, the outcome goes here instead of into the results.
  std::shared_ptr<std::promise<bool>> promise;
};

struct PresetSaveResult
{
  uint64_t id = 0;
  PresetSaveStamp stamp;
  std::string path;
  bool ok = false;
  std::string why;  // a failure's reason in a few words for the user ("the disk is full"); empty on success
};

// Why a write failed with errno error, in a few words for the user.
std::string SaveFailureWords(int error);

class PresetSaveQueue
{
public:
  // Starts no thread; the worker starts with the first accepted job.
  PresetSaveQueue();
  ~PresetSaveQueue();
  PresetSaveQueue(const PresetSaveQueue&) = delete;
  PresetSaveQueue& operator=(const PresetSaveQueue&) = delete;

  // Any thread. Path and bytes are consumed. The id (from 1, never reused), or 0 when refused: empty path,
  // empty payload or one above kPresetPayloadCap, or a stopped queue. Throws std::system_error when the worker
  // cannot be started.
  uint64_t Enqueue(std::string path, std::vector<uint8_t> bytes, const PresetSaveStamp& stamp);
  uint64_t EnqueueJob(std::string path, std::vector<uint8_t> bytes, const PresetSaveStamp& stamp,
                      std::shared_ptr<std::promise<bool>> promise);

  // The same for a payload that the save thread makes with produce right before it writes the file, and drops
  // right after; a payload that comes out empty or above kPresetPayloadCap is a failed save. Refused (0) for an
  // empty path or produce, or a stopped queue; produce is then dropped on the calling thread.
  uint64_t EnqueueProduced(std::string path, std::function<std::vector<uint8_t>()> produce,
                           const PresetSaveStamp& stamp);

  // Writes what is queued, then ends the worker and joins it on the calling thread; later jobs are refused.
  // Never from the worker itself.
  void Stop();

  // The id of the newest accepted job; 0 before the first. Any thread.
  uint64_t LastJobId() const;

  // Whether a result waits; cheaper than taking none, which builds an empty deque. UI thread (the idle tick).
  bool HasResults() const;
  // The results produced so far, oldest first; the queue keeps none of them. UI thread (the idle tick).
  std::deque<PresetSaveResult> TakeResults();

private:
  struct State
  {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<PresetSaveJob> jobs;
    std::deque<PresetSaveResult> results;
    uint64_t nextJobId = 0;
    bool stop = false;
  };
  static void WorkerLoop(std::shared_ptr<State> state);
  uint64_t Accept(PresetSaveJob job);

  std::shared_ptr<State> mState;
  // Started and taken for joining under the state's mutex, so racing first saves start one thread and racing
  // stops join it once.
  std::thread mWorker;
};
}  // namespace Tessaloom::Persistence
