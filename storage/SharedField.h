// A field of a shared record that one thread writes while others read it, used with the syntax of a plain field.
#pragma once

#include <atomic>

// Each load acquires and each store releases: a reader that sees a value also sees everything its writer wrote
// before storing it (the audio a take recorded below the length it stored, say).
template <typename T> class SharedField
{
public:
  SharedField(T value = T{}) noexcept : mValue(value) {}
  SharedField(const SharedField&) = delete;
  SharedField& operator=(const SharedField&) = delete;

  operator T() const noexcept { return mValue.load(std::memory_order_acquire); }
  SharedField& operator=(T value) noexcept
  {
    mValue.store(value, std::memory_order_release);
    return *this;
  }

private:
  std::atomic<T> mValue;
};
