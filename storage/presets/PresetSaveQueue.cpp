// The preset save worker: jobs in order, results for the idle tick, a stop that drains.
#include "storage/presets/PresetSaveQueue.h"

#include "storage/presets/PresetFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

namespace Tessaloom::Persistence
{
// Runs preset saves on one background thread and keeps their outcomes until they are collected.
// The Enqueue functions wrap their input in a job and pass it to Accept, which starts the worker
// when needed and queues the job. WorkerLoop makes the bytes, writes the file and either fulfils
// the job's promise or stores a result for TakeResults, with SaveFailureWords supplying the
// reason. Jobs, results, the id counter and the stop flag sit in a shared State under one mutex,
// which the worker co-owns.
std::string SaveFailureWords(int error)
{
  switch (error)
  {
    case ENOSPC: return "the disk is full";
    case EDQUOT: return "the disk quota is used up";
    case EFBIG: return "larger than a file may be here";
    case EROFS: return "the folder is read-only";
    case EACCES:
    case EPERM: return "no permission to write there";
    case ENOENT:
    case ENOTDIR: return "the folder is missing";
    case EISDIR: return "a folder has that name";
    default:
    {
      std::string words = std::strerror(error);
      // Lowers a leading ASCII capital so the text can continue a sentence: "Input" becomes
      // "input".
      if (!words.empty() && words[0] >= 'A' && words[0] <= 'Z')
        words[0] = static_cast<char>(words[0] - 'A' + 'a');
      return words;
    }
  }
}

PresetSaveQueue::PresetSaveQueue() : mState(std::make_shared<State>()) {}

PresetSaveQueue::~PresetSaveQueue() { Stop(); }

uint64_t PresetSaveQueue::Enqueue(std::string path, std::vector<uint8_t> bytes, const PresetSaveStamp& stamp)
{
  return EnqueueJob(std::move(path), std::move(bytes), stamp, nullptr);
}

uint64_t PresetSaveQueue::EnqueueJob(std::string path, std::vector<uint8_t> bytes, const PresetSaveStamp& stamp,
                                     std::shared_ptr<std::promise<bool>> promise)
{
  // The size is known here, so an unusable payload is refused before it takes an id.
  // EnqueueProduced can't do this, as its bytes don't exist yet.
  if (path.empty() || bytes.empty() || bytes.size() > static_cast<size_t>(kPresetPayloadCap))
    return 0;
  PresetSaveJob job{0,
                    stamp,
                    std::move(path),
                    false,
                    [bytes = std::move(bytes)]() mutable { return std::move(bytes); },
                    std::move(promise)};
  return Accept(std::move(job));
}

uint64_t PresetSaveQueue::EnqueueProduced(std::string path, std::function<std::vector<uint8_t>()> produce,
                                          const PresetSaveStamp& stamp)
{
  PresetSaveJob job{0, stamp, std::move(path), false, std::move(produce), nullptr};
  if (job.path.empty() || !job.produce)
    return 0;
  return Accept(std::move(job));
}

uint64_t PresetSaveQueue::Accept(PresetSaveJob job)
{
  std::lock_guard lock(mState->mutex);
  if (mState->stop)
    return 0;
  // Starting the thread comes before the id and the push: if it throws, no job is queued and no id
  // is used up.
  if (!mWorker.joinable())
    mWorker = std::thread(&PresetSaveQueue::WorkerLoop, mState);
  // Incrementing first makes the first id 1 and leaves 0 free to mean refused.
  job.id = ++mState->nextJobId;
  const uint64_t id = job.id;
  mState->jobs.push_back(std::move(job));
  mState->wake.notify_one();
  return id;
}

void PresetSaveQueue::Stop()
{
  std::thread worker;
  {
    std::lock_guard lock(mState->mutex);
    mState->stop = true;
    // Moving the thread out under the lock gives it to one caller; a later Stop finds nothing to
    // join.
    worker = std::move(mWorker);
  }
  mState->wake.notify_one();
  if (worker.joinable())
    worker.join();
}

uint64_t PresetSaveQueue::LastJobId() const
{
  std::lock_guard lock(mState->mutex);
  return mState->nextJobId;
}

bool PresetSaveQueue::HasResults() const
{
  std::lock_guard lock(mState->mutex);
  return !mState->results.empty();
}

std::deque<PresetSaveResult> PresetSaveQueue::TakeResults()
{
  std::deque<PresetSaveResult> taken;
  std::lock_guard lock(mState->mutex);
  taken.swap(mState->results);
  return taken;
}

void PresetSaveQueue::WorkerLoop(std::shared_ptr<State> state)
{
  for (;;)
  {
    PresetSaveJob job;
    {
      std::unique_lock lock(state->mutex);
      state->wake.wait(lock, [&] { return !state->jobs.empty() || state->stop; });
      // Jobs are checked before the stop flag matters, so the worker ends only when stop is set
      // and the queue is empty.
      if (state->jobs.empty())
        return;
      job = std::move(state->jobs.front());
      state->jobs.pop_front();
    }
    std::string why;
    try
    {
      std::vector<uint8_t> bytes;
      {
        // Dropped before the write: what it holds (the state's audio) is released as soon as the bytes exist.
        auto produce = std::move(job.produce);
        job.produce = nullptr;
        bytes = produce();
      }
      // Cleared so that a refusal that sets no errno can be told from a system error; 0 leads to
      // the size message below.
      errno = 0;
      job.ok = !bytes.empty() && WritePresetFileAtomic(job.path, bytes.data(), static_cast<int64_t>(bytes.size()));
      // Copied at once, since later library calls may overwrite errno.
      const int error = errno;
      // The editor's banner names the file and why (a full disk, the file-size limit, no access); so does the log.
      if (bytes.empty())
        why = "the patch could not be stored";
      else if (!job.ok)
      {
        why = error != 0 ? SaveFailureWords(error) : "larger than a preset can be";
        std::fprintf(stderr, "[Preset] couldn't write %s: %s\n", job.path.c_str(), std::strerror(error));
      }
    }
    catch (const std::bad_alloc&)
    {
      // An exception from produce also ends up in these handlers: the job fails with a reason and
      // the worker goes on to the next one.
      job.ok = false;
      why = "out of memory";
    }
    catch (...)
    {
      job.ok = false;
      why = "unexpected error";
    }
    if (job.promise)
    {
      job.promise->set_value(job.ok);
      // A job with a promise leaves no entry in the results, so TakeResults does not report it.
      continue;
    }
    PresetSaveResult result{job.id, job.stamp, std::move(job.path), job.ok, std::move(why)};
    std::lock_guard lock(state->mutex);
    state->results.push_back(std::move(result));
  }
}
}  // namespace Tessaloom::Persistence
