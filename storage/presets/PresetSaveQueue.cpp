// The preset save worker: jobs in order, results for the idle tick, a stop that drains.
#include "storage/presets/PresetSaveQueue.h"

#include "storage/presets/PresetFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace Tessaloom::Persistence
{
PresetSaveQueue::PresetSaveQueue() : mState(std::make_shared<State>()) {}

PresetSaveQueue::~PresetSaveQueue() { Stop(); }

uint64_t PresetSaveQueue::Enqueue(std::string path, std::vector<uint8_t> bytes, const PresetSaveStamp& stamp)
{
  return EnqueueJob(std::move(path), std::move(bytes), stamp, nullptr);
}

uint64_t PresetSaveQueue::EnqueueJob(std::string path, std::vector<uint8_t> bytes, const PresetSaveStamp& stamp,
                                     std::shared_ptr<std::promise<bool>> promise)
{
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
  if (!mWorker.joinable())
    mWorker = std::thread(&PresetSaveQueue::WorkerLoop, mState);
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
      if (state->jobs.empty())
        return;
      job = std::move(state->jobs.front());
      state->jobs.pop_front();
    }
    try
    {
      std::vector<uint8_t> bytes;
      {
        // Dropped before the write: what it holds (the state's audio) is released as soon as the bytes exist.
        auto produce = std::move(job.produce);
        job.produce = nullptr;
        bytes = produce();
      }
      job.ok = !bytes.empty() && WritePresetFileAtomic(job.path, bytes.data(), static_cast<int64_t>(bytes.size()));
      // The editor's banner names the file; the log says why (a full disk, the file-size limit, no access).
      if (!job.ok && !bytes.empty())
        std::fprintf(stderr, "[Preset] couldn't write %s: %s\n", job.path.c_str(), std::strerror(errno));
    }
    catch (...)
    {
      job.ok = false;
    }
    if (job.promise)
    {
      job.promise->set_value(job.ok);
      continue;
    }
    PresetSaveResult result{job.id, job.stamp, std::move(job.path), job.ok};
    std::lock_guard lock(state->mutex);
    state->results.push_back(std::move(result));
  }
}
}  // namespace Tessaloom::Persistence
