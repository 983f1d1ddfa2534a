// Lock-free queue of parameter changes from controller threads to the one thread that applies them: 32 slots, any
// number of writers that never wait or allocate, one reader at a time.
#pragma once

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>

struct ParamChange
{
  int32_t param = -1;  // EParams index
  double value = 0.;  // normalised 0..1, or a position on the parameter's logarithmic controller range
  uint64_t ticket = 0;  // set by the ring: the change's place among every change pushed
};

class ParamChangeRing
{
public:
  static constexpr uint32_t kSize = 32;

  ParamChangeRing()
  {
    for (uint32_t i = 0; i < kSize; ++i)
      mSlots[i].sequence.store(i, std::memory_order_relaxed);
  }
  ParamChangeRing(const ParamChangeRing&) = delete;
  ParamChangeRing& operator=(const ParamChangeRing&) = delete;

  // Any thread. Each slot carries the ticket it expects next: a writer claims ticket t only while slot t % 32
  // says t (the reader has taken the entry from 32 tickets before), so a writer that would lap the reader finds
  // the ring full and drops its change instead of overwriting an entry. False when dropped (also for a negative
  // index or a value that is not finite).
  bool Push(int param, double value)
  {
    if (param < 0 || !std::isfinite(value))
      return false;
    uint64_t ticket = mWriteTicket.load(std::memory_order_relaxed);
    Slot* slot;
    for (;;)
    {
      slot = &mSlots[ticket % kSize];
      const uint64_t expected = slot->sequence.load(std::memory_order_acquire);
      if (expected == ticket)
      {
        if (mWriteTicket.compare_exchange_weak(ticket, ticket + 1, std::memory_order_relaxed))
          break;
      }
      else if (expected < ticket)
        return false;  // full: the newest change is dropped
      else
        ticket = mWriteTicket.load(std::memory_order_relaxed);
    }
    slot->change = {static_cast<int32_t>(param), value, ticket};
    slot->sequence.store(ticket + 1, std::memory_order_release);
    return true;
  }

  // Any thread: the ticket the next change will get; a change with a smaller one was pushed before this call.
  uint64_t NextTicket() const { return mWriteTicket.load(std::memory_order_acquire); }

  // Reader only: the oldest published change. False when the ring is empty or the next writer has claimed
  // its slot but not yet filled it (the entry is then taken by a later drain).
  bool Pop(ParamChange& out)
  {
    Slot& slot = mSlots[mReadTicket % kSize];
    if (slot.sequence.load(std::memory_order_acquire) != mReadTicket + 1)
      return false;
    out = slot.change;
    slot.sequence.store(mReadTicket + kSize, std::memory_order_release);
    ++mReadTicket;
    return true;
  }

  // Reader only: applies, in order, the changes claimed before the drain began; returns how many.
  template <class Apply> int Drain(Apply&& apply)
  {
    const uint64_t end = mWriteTicket.load(std::memory_order_acquire);
    int count = 0;
    ParamChange change;
    while (mReadTicket < end && Pop(change))
    {
      apply(change);
      ++count;
    }
    return count;
  }

private:
  struct alignas(64) Slot
  {
    std::atomic<uint64_t> sequence;
    ParamChange change;
  };

  std::array<Slot, kSize> mSlots;
  alignas(64) std::atomic<uint64_t> mWriteTicket{0};
  uint64_t mReadTicket = 0;
};
