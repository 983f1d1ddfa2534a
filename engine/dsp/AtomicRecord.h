// A small plain record that one thread writes whole and another reads whole, word by word without a lock; neither
// side waits, so either may be the audio thread (it reads lane settings and writes the grain display).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

// Each 32-bit word is atomic, so a reader never sees a torn word; a reader that overlaps a write may see some words
// of the old record and some of the new one, which is why every Store raises the revision again after its words:
// the reader looks once more at its next block and then sees the finished record. Meant for records whose fields are
// each valid on their own (settings built from current parameter values).
template <typename T> class AtomicRecord
{
  static_assert(std::is_trivially_copyable_v<T>);
  static constexpr size_t kWords = (sizeof(T) + 3) / 4;

public:
  explicit AtomicRecord(const T& initial = T{}) { Store(initial); }

  // Any thread.
  void Store(const T& value)
  {
    std::array<uint32_t, kWords> words{};
    std::memcpy(words.data(), &value, sizeof(T));
    for (size_t i = 0; i < kWords; ++i)
      mWords[i].store(words[i], std::memory_order_relaxed);
    mRevision.fetch_add(1, std::memory_order_release);
  }

  // The reader's thread: true and the record when a Store happened since the revision it last saw.
  bool TakeIfChanged(uint32_t& seenRevision, T& out) const
  {
    const uint32_t revision = mRevision.load(std::memory_order_acquire);
    if (revision == seenRevision)
      return false;
    seenRevision = revision;
    Load(out);
    return true;
  }

  void Load(T& out) const
  {
    std::array<uint32_t, kWords> words{};
    for (size_t i = 0; i < kWords; ++i)
      words[i] = mWords[i].load(std::memory_order_relaxed);
    std::memcpy(static_cast<void*>(&out), words.data(), sizeof(T));
  }

private:
  std::array<std::atomic<uint32_t>, kWords> mWords{};
  std::atomic<uint32_t> mRevision{0};
};
