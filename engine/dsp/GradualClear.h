// Zeroes large memory a bounded number of bytes at a time, so that silencing long delay lines spreads over many audio
// blocks instead of costing one block all of it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>

class GradualClear
{
public:
  // The memory went stale: the steps from now on zero it from its start.
  void Begin()
  {
    mPending = true;
    mCleared = 0;
  }
  // Fresh memory (a sample-rate preparation zeroed it): nothing left to do.
  void Drop() { mPending = false; }
  bool Pending() const { return mPending; }

  // Zeroes up to `budget` more bytes of the spans that `walk` hands to the function it is given, as
  // (void* data, size_t bytes), the same spans in the same order on every call. True once all of them are zeroed;
  // the clear is then no longer pending.
  template <typename Walk> bool Step(size_t budget, Walk walk)
  {
    size_t offset = 0;
    walk(
      [&](void* data, size_t bytes)
      {
        const size_t end = offset + bytes;
        if (mCleared >= offset && mCleared < end && budget > 0)
        {
          const size_t count = std::min(end - mCleared, budget);
          std::memset(static_cast<char*>(data) + (mCleared - offset), 0, count);
          mCleared += count;
          budget -= count;
        }
        offset = end;
      });
    if (mCleared >= offset)
      mPending = false;
    return !mPending;
  }

private:
  bool mPending = false;
  size_t mCleared = 0;  // bytes zeroed so far, counted along the spans
};
