// The cycles each JACK client of the test process finished. Every process callback set in this process is wrapped:
// once it returns, the frame time of the cycle it was called for is noted. A test tells from it whether the server
// ran another client of a cycle before this one had played it.
#pragma once

#include <jack/types.h>

#include <atomic>
#include <cstdint>
#include <string>

class CycleWatch
{
public:
  // True once the client's process callback returned from the cycle of this frame time, and from none since.
  bool Finished(jack_nframes_t frameTime) const { return mLast.load(std::memory_order_acquire) == (kSeen | frameTime); }
  void Finish(jack_nframes_t frameTime) { mLast.store(kSeen | frameTime, std::memory_order_release); }
  void Clear() { mLast.store(0); }

private:
  static constexpr std::uint64_t kSeen = std::uint64_t{1} << 32;
  std::atomic<std::uint64_t> mLast{0};
};

// The watch of the open client of this process by that name, whose process callback is set; null without one.
const CycleWatch* WatchOfClient(const std::string& name);
