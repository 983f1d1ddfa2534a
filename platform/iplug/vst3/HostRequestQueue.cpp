// Multi-producer queue after the sequence-number ring design: each slot's sequence tells whose turn it is.
#include "platform/iplug/vst3/HostRequestQueue.h"

namespace iplug
{
// Producers claim a position by advancing mEnqueuePos, fill its slot and publish it through the
// slot's sequence; the one consumer copies the request out and frees the slot for the next lap.
// For position p, a sequence of p means free and p + 1 means filled.
HostRequestQueue::HostRequestQueue()
{
  for (size_t i = 0; i < kCapacity; ++i)
    mSlots[i].sequence.store(i, std::memory_order_relaxed);
}

bool HostRequestQueue::Push(const HostRequest& request)
{
  size_t pos = mEnqueuePos.load(std::memory_order_relaxed);
  for (;;)
  {
    Slot& slot = mSlots[pos & (kCapacity - 1)];
    const size_t seq = slot.sequence.load(std::memory_order_acquire);
    // Negative when the slot still holds last lap's request, so the queue is full: position 1024
    // finds slot 0 at 1, giving -1023. Positive when another producer took pos.
    const auto diff = static_cast<std::ptrdiff_t>(seq) - static_cast<std::ptrdiff_t>(pos);
    if (diff == 0)
    {
      // A failed exchange reloads pos, so the loop retries with the current position.
      if (mEnqueuePos.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed))
      {
        slot.request = request;
        // Stored after the request, with release, so that a consumer that sees pos + 1 also sees
        // the whole request.
        slot.sequence.store(pos + 1, std::memory_order_release);
        return true;
      }
    }
    else if (diff < 0)
      return false;
    else
      pos = mEnqueuePos.load(std::memory_order_relaxed);
  }
}

bool HostRequestQueue::Pop(HostRequest& request)
{
  const size_t pos = mDequeuePos.load(std::memory_order_relaxed);
  Slot& slot = mSlots[pos & (kCapacity - 1)];
  const size_t seq = slot.sequence.load(std::memory_order_acquire);
  // A claimed but unfilled slot also ends here, holding back later filled ones, which keeps the
  // order of claims.
  if (static_cast<std::ptrdiff_t>(seq) - static_cast<std::ptrdiff_t>(pos + 1) < 0)
    return false;
  request = slot.request;
  mDequeuePos.store(pos + 1, std::memory_order_relaxed);
  // Freed only after the copy: position 5 leaves 1029, the next position to use slot 5.
  slot.sequence.store(pos + kCapacity, std::memory_order_release);
  return true;
}
}  // namespace iplug
