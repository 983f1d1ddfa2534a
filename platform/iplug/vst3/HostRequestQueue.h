// Bounded lock-free queue of host notifications raised off the UI thread, delivered later on the UI thread.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace iplug
{
struct HostRequest
{
  enum class Kind : uint8_t
  {
    BeginEdit,
    PerformEdit,
    EndEdit,
    AllParamsChanged,
    LatencyChanged,
  };
  Kind kind = Kind::AllParamsChanged;
  int paramIdx = -1;
  double value = 0.;
};

// Any number of producer threads (the audio thread among them), one consumer (the UI thread). Push never blocks
// or allocates; it fails when the queue is full.
class HostRequestQueue
{
public:
  static constexpr size_t kCapacity = 1024;

  HostRequestQueue();
  bool Push(const HostRequest& request);
  bool Pop(HostRequest& request);

private:
  struct Slot
  {
    std::atomic<size_t> sequence{0};
    HostRequest request;
  };
  static_assert((kCapacity & (kCapacity - 1)) == 0, "capacity must be a power of two");

  std::array<Slot, kCapacity> mSlots;
  alignas(64) std::atomic<size_t> mEnqueuePos{0};
  alignas(64) std::atomic<size_t> mDequeuePos{0};
};
}  // namespace iplug
