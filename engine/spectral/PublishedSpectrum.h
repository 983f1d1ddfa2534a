// A 1024-bin spectrum that the audio thread publishes and another thread copies without a lock.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

// Sequence-counted, so a reader can tell a torn copy from a whole one; the writer never waits.
class PublishedSpectrum
{
public:
  static constexpr int kBins = 1024;

  // Audio thread.
  void Write(const float* bins)
  {
    // The acquiring increment keeps the bin stores after the odd mark; the release keeps them before the even one.
    const uint32_t s = mSequence.fetch_add(1, std::memory_order_acq_rel);
    for (int k = 0; k < kBins; ++k)
      mBins[size_t(k)].store(bins[k], std::memory_order_relaxed);
    mSequence.store(s + 2, std::memory_order_release);
  }

  // Any thread. Copies the latest spectrum into `out`; returns false when every attempt overlapped a write, in
  // which case `out` holds a mix of two neighbouring frames (harmless for a display).
  bool Read(float* out) const
  {
    for (int attempt = 0; attempt < 4; ++attempt)
    {
      const uint32_t before = mSequence.load(std::memory_order_acquire);
      for (int k = 0; k < kBins; ++k)
        out[k] = mBins[size_t(k)].load(std::memory_order_acquire);
      if ((before & 1u) == 0 && mSequence.load(std::memory_order_relaxed) == before)
        return true;
    }
    return false;
  }

private:
  std::atomic<uint32_t> mSequence{0};
  std::array<std::atomic<float>, kBins> mBins{};
};
