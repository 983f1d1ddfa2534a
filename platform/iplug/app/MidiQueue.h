// A fixed-size single-producer single-consumer queue of MIDI messages between two threads, without locks or
// allocation: the MIDI input thread hands notes to the audio thread, the audio thread hands output to the UI.
#pragma once

#include "platform/iplug/IMidiMsg.h"

#include <array>
#include <atomic>
#include <cstddef>

namespace iplug
{
template <std::size_t Capacity> class MidiQueue
{
  static_assert(Capacity >= 2 && (Capacity & (Capacity - 1)) == 0, "capacity must be a power of two");

public:
  // Producer thread only. False (the message is dropped) when the queue is full.
  bool Push(const IMidiMsg& msg)
  {
    const std::size_t tail = mTail.load(std::memory_order_relaxed);
    if (tail - mHead.load(std::memory_order_acquire) == Capacity)
      return false;
    mSlots[tail & (Capacity - 1)] = msg;
    mTail.store(tail + 1, std::memory_order_release);
    return true;
  }

  // Consumer thread only. False when empty.
  bool Pop(IMidiMsg& msg)
  {
    const std::size_t head = mHead.load(std::memory_order_relaxed);
    if (head == mTail.load(std::memory_order_acquire))
      return false;
    msg = mSlots[head & (Capacity - 1)];
    mHead.store(head + 1, std::memory_order_release);
    return true;
  }

private:
  std::array<IMidiMsg, Capacity> mSlots{};
  alignas(64) std::atomic<std::size_t> mHead{0};
  alignas(64) std::atomic<std::size_t> mTail{0};
};
}  // namespace iplug
