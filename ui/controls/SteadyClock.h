// The monotonic clock the timed controls read, in seconds; replaceable so that tests can step time.
#pragma once

#include <chrono>
#include <functional>

namespace TessaloomUI
{
inline double steadyClockSeconds()
{
  return static_cast<double>(
           std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
             .count()) /
         1e9;
}

using ClockFunction = std::function<double()>;
}  // namespace TessaloomUI
