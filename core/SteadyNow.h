// The monotonic clock in nanoseconds that pedal presses and the OXI quiet period are timed on; wait-free, so the
// audio thread may read it.
#pragma once

#include <chrono>
#include <cstdint>

inline int64_t SteadyNowNs()
{
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
