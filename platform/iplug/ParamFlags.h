// One flag per parameter that any thread raises without locking or allocating, and any thread takes, each raised flag
// once (by one taker), in index order.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace iplug
{
class ParamFlags
{
public:
  // Sized once, off the audio thread.
  explicit ParamFlags(int count) : mWords((static_cast<size_t>(count > 0 ? count : 0) + 63) / 64), mCount(count) {}

  // Any thread; an index out of range does nothing.
  void Raise(int paramIdx)
  {
    if (paramIdx >= 0 && paramIdx < mCount)
      mWords[static_cast<size_t>(paramIdx) / 64].fetch_or(uint64_t{1} << (static_cast<size_t>(paramIdx) % 64),
                                                          std::memory_order_release);
  }
  // Any thread: whether a flag is raised.
  bool AnyRaised() const
  {
    for (const std::atomic<uint64_t>& word : mWords)
      if (word.load(std::memory_order_acquire) != 0)
        return true;
    return false;
  }
  // A taking thread: clears every raised flag and hands its index to take(paramIdx).
  template <class Take> void TakeEach(Take&& take)
  {
    for (size_t word = 0; word < mWords.size(); ++word)
      for (uint64_t bits = mWords[word].exchange(0, std::memory_order_acquire); bits != 0; bits &= bits - 1)
        take(static_cast<int>(word * 64 + static_cast<size_t>(__builtin_ctzll(bits))));
  }

private:
  std::vector<std::atomic<uint64_t>> mWords;
  int mCount;
};
}  // namespace iplug
