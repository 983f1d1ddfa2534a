// Loader threads: started per job, reaped at the next start, joined by the owner.
#include "storage/load/LoaderThreadSet.h"

#include <algorithm>

namespace Tessaloom
{
void LoaderThreadSet::StartAudioLoad(AudioLoadJob job)
{
  Start([job = std::move(job)]() mutable { job.Run(); });
}

void LoaderThreadSet::Start(std::function<void()> body)
{
  std::lock_guard<std::mutex> lock(mMutex);
  // A finished thread has dropped its job before it set `done`, so joining it waits for no work.
  auto finished =
    std::stable_partition(mEntries.begin(), mEntries.end(), [](const Entry& e) { return !e.done->load(); });
  for (auto it = finished; it != mEntries.end(); ++it)
    it->thread.join();
  mEntries.erase(finished, mEntries.end());

  // Room first: a thread that started must never meet a failing push_back (its destructor would terminate).
  mEntries.reserve(mEntries.size() + 1);
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread thread(
    [done, body = std::move(body)]() mutable
    {
      body();
      body = nullptr;
      done->store(true);
    });
  mEntries.push_back({std::move(thread), std::move(done)});
}

void LoaderThreadSet::JoinAll()
{
  std::vector<Entry> entries;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    entries.swap(mEntries);
  }
  for (Entry& e : entries)
    if (e.thread.joinable())
      e.thread.join();
}

size_t LoaderThreadSet::Count()
{
  std::lock_guard<std::mutex> lock(mMutex);
  return mEntries.size();
}

size_t LoaderThreadSet::Running()
{
  std::lock_guard<std::mutex> lock(mMutex);
  return size_t(std::count_if(mEntries.begin(), mEntries.end(), [](const Entry& e) { return !e.done->load(); }));
}
}  // namespace Tessaloom
