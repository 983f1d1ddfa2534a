// The monotonic clock in nanoseconds that pedal presses, the OXI quiet period and the block gate are timed on; it
// makes no system call on Linux, so the audio thread may read it.
#pragma once

#include <chrono>
#include <cstdint>

inline int64_t SteadyNowNs()
{
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
    .count();
}
