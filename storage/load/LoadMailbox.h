// A mutex-guarded mailbox of worker results: one slot per target, a generation per slot that doubles as the
// ticket of the newest request, pending and failed flags, an error text per slot and a shutdown flag.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace Tessaloom
{
template <typename T, size_t N> struct LoadMailbox
{
  // Any thread: the request's ticket (never 0), or 0 when the mailbox is shut. Drops what the slot held.
  uint64_t Post(size_t i)
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (shutdown || i >= N)
      return 0;
    const uint64_t ticket = generation[i].load() + 1;
    generation[i].store(ticket);
    slots[i] = T{};
    failed[i].store(false);
    error[i].clear();
    pending[i].store(true);
    return ticket;
  }

  // Any thread, also after shutdown: results still in flight for the slot become stale.
  void Cancel(size_t i)
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (i >= N)
      return;
    generation[i].store(generation[i].load() + 1);
    slots[i] = T{};
    pending[i].store(false);
    failed[i].store(false);
    error[i].clear();
  }

  // The owner's destructor: no further posts, every result in flight becomes stale.
  void Shutdown()
  {
    std::lock_guard<std::mutex> lock(mutex);
    shutdown = true;
    for (size_t i = 0; i < N; ++i)
    {
      generation[i].store(generation[i].load() + 1);
      slots[i] = T{};
      pending[i].store(false);
    }
  }

  // A request whose worker could not start: clears `pending` when the ticket is still the newest.
  bool ClearPendingIfCurrent(size_t i, uint64_t ticket)
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (shutdown || i >= N || generation[i].load() != ticket)
      return false;
    pending[i].store(false);
    return true;
  }

  // Any thread, without the mutex: the ticket is still the newest request of the slot.
  bool IsCurrent(size_t i, uint64_t ticket) const { return i < N && generation[i].load() == ticket; }

  std::mutex mutex;
  std::array<T, N> slots{};
  std::array<std::atomic<bool>, N> pending{};
  // Written only under the mutex; atomic so that workers and the audio thread can compare tickets without it.
  std::array<std::atomic<uint64_t>, N> generation{};
  std::array<std::atomic<bool>, N> failed{};
  std::array<std::string, N> error;
  bool shutdown = false;
};

// One allocation for the mailbox and its shared count; the owner and every job that uses it hold a reference.
template <typename T, size_t N> std::shared_ptr<LoadMailbox<T, N>> MakeLoadMailbox()
{
  return std::make_shared<LoadMailbox<T, N>>();
}
}  // namespace Tessaloom
