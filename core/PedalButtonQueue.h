// The foot pedal's three buttons turned into short and long presses for the audio block.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

struct PedalEvent
{
  enum Kind : int32_t
  {
    kButton1Short = 0,
    kButton1Long = 1,
    kOtherShort = 2,  // argument 0 for button 2, 1 for button 3
    kOtherLong = 3,
  };
  int32_t kind = kButton1Short;
  int32_t argument = -1;
};

// One writer (the MIDI input, or the controller code's listener while the pedal has its own port) and one reader
// (the audio block, or the idle tick standing in for it while the host is not processing). A full ring drops the
// new event rather than overwrite one the reader has not seen.
class PedalButtonQueue
{
public:
  static constexpr int kButtons = 3;
  static constexpr uint32_t kCapacity = 16;
  static constexpr int64_t kLongPressNs = 600'000'000;

  // Writer: a button 0..2 went down or up at steady-clock time t (ns).
  void OnButton(int button, bool pressed, int64_t t)
  {
    if (button < 0 || button >= kButtons)
      return;
    const auto b = size_t(button);
    if (pressed)
    {
      mPressTime[b] = t;
      mHeld[b] = true;
      return;
    }
    if (!mHeld[b])
      return;
    mHeld[b] = false;
    const bool isLong = t - mPressTime[b] >= kLongPressNs;
    PedalEvent event;
    if (button == 0)
      event = {isLong ? PedalEvent::kButton1Long : PedalEvent::kButton1Short, -1};
    else
      event = {isLong ? PedalEvent::kOtherLong : PedalEvent::kOtherShort, button - 1};
    const uint32_t write = mWrite.load(std::memory_order_relaxed);
    if (write - mRead.load(std::memory_order_acquire) >= kCapacity)
      return;
    mEvents[write % kCapacity] = event;
    mWrite.store(write + 1, std::memory_order_release);
  }

  // Reader: the oldest event not yet taken; false when none.
  bool Pop(PedalEvent& out)
  {
    const uint32_t read = mRead.load(std::memory_order_relaxed);
    if (read == mWrite.load(std::memory_order_acquire))
      return false;
    out = mEvents[read % kCapacity];
    mRead.store(read + 1, std::memory_order_release);
    return true;
  }

private:
  std::array<int64_t, kButtons> mPressTime{};
  std::array<bool, kButtons> mHeld{};
  std::array<PedalEvent, kCapacity> mEvents{};
  std::atomic<uint32_t> mWrite{0};
  std::atomic<uint32_t> mRead{0};
};
