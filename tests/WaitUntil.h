// Polls a condition that another thread makes true, until it holds or the time is up.
#pragma once

#include <chrono>
#include <thread>

// A limit for waits on worker threads (loads, saves, dialogs): ample time under the sanitizers.
inline constexpr std::chrono::seconds kWorkerLimit{10};
// A limit that only a hang reaches, for work whose time grows with the machine's load (long loads and their
// conversions): the wait is for the event, the limit only ends a test that would never see it.
inline constexpr std::chrono::minutes kHangLimit{4};

template <class Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(3))
{
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition())
  {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}
