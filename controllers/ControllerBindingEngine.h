// The live controller bindings that incoming MIDI is matched against, MIDI learn, the pending halves of 14-bit
// pairs, and the per-device mode registry.
#pragma once

#include "controllers/TessaloomControllerAdapter.h"
#include "controllers/kelvaro/Binding.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

class ControllerBindingEngine
{
public:
  using Clock = std::chrono::steady_clock;
  // The two halves of a 14-bit pair come back to back; a half older than this is not joined with a new one.
  static constexpr std::chrono::milliseconds kPairWindow{50};
  static constexpr int kMaxCaptured = 8;

  // Neither pointer is owned; the adapter may be null (then the arc ring targets are not kept in step).
  ControllerBindingEngine(TessaloomControllerAdapter* adapter, TessaloomControllerAdapter::PluginParamAccess* access);
  ControllerBindingEngine(const ControllerBindingEngine&) = delete;
  ControllerBindingEngine& operator=(const ControllerBindingEngine&) = delete;

  // UI thread (and the constructing and destroying thread). An empty function clears it.
  void setPluginCallback(std::function<void()> callback);
  // Any thread: a full copy taken under the mutex.
  kelvaro::BindingRegistry SnapshotBindings() const;
  // Runs `edit` on the live bindings under the mutex. Nothing else may run under it: no callback, parameter
  // write, file save or call into the adapter or panel.
  template <class Edit> decltype(auto) withBindings(Edit&& edit)
  {
    std::lock_guard lock(mMutex);
    return edit(mBindings);
  }
  // Runs the bindings-changed callback when set; never with the mutex held.
  void notifyBindingsChanged();

  // The MIDI port thread, one message at a time (callers serialise ports that arrive on several threads).
  // Channel 1..16, controller and value 0..127; anything else is ignored.
  void dispatchMidi(int channel, int cc, int value, const std::string& device);
  void dispatchMidi(int channel, int cc, int value, const std::string& device, Clock::time_point now);

  // UI thread: the next controller message of any device becomes the learnt control of `param`.
  void beginLearn(const std::string& param, std::function<void(const kelvaro::Binding&)> callback);
  // UI thread, every idle tick: turns a captured learn into a "generic-midi" binding and classifies it.
  void completeMidiLearn();

  // Shapes an absolute value 0..1 by the binding's curve and range and writes it.
  void applyCCBindingValue(const kelvaro::Binding& binding, int index, float value);

  TessaloomControllerAdapter* adapter() const { return mAdapter; }
  bool learnArmed() const { return mLearnArmed; }

  // Assigned once by the plug-in before any controller input can arrive; each may stay empty.
  std::function<void(const std::string& param)> resetCallback;
  std::function<void(const std::string& param, bool on)> toggleCallback;
  std::function<void(const std::string& action)> actionCallback;

private:
  struct PairResult
  {
    bool ready = false;
    int value = 0;
  };
  // One half of a 14-bit pair: its device, channel and controller number are the key, so halves of different
  // devices or channels never meet.
  using PairKey = std::tuple<std::string, int, int>;
  struct PendingHalf
  {
    int value = 0;
    Clock::time_point at;
  };

  bool captureLearn(int channel, int cc, int value);
  // Steps of dispatchMidi, in order. A device's reset or toggle button, or the UC4's sync reset: true when taken.
  bool dispatchDeviceButton(int channel, int cc, int value, const std::string& device);
  // A half of a 14-bit binding (explicit MSB, explicit LSB or the implicit LSB at cc + 32): true when taken.
  bool dispatchWideHalf(int channel, int cc, int value, const std::string& device, Clock::time_point now);
  // A 7-bit binding: relative steps or an absolute value.
  void dispatchNarrow(int channel, int cc, int value, const std::string& device);
  PairResult pairCC14(const std::string& device, int channel, bool isMsb, int msb, int lsb, int value,
                      Clock::time_point now);
  void finishLearnBinding(int channel, int cc);

  TessaloomControllerAdapter* mAdapter;
  TessaloomControllerAdapter::PluginParamAccess* mAccess;
  mutable std::mutex mMutex;
  kelvaro::BindingRegistry mBindings;

  // Learn, UI thread only.
  bool mLearnArmed = false;
  std::string mLearnParam;
  std::function<void(const kelvaro::Binding&)> mLearnCallback;
  std::function<void()> mBindingsChangedCallback;

  // Learn capture, shared by the MIDI port thread and the idle tick without the mutex.
  std::atomic<uint8_t> mCaptureArmed{0};
  std::atomic<uint8_t> mFirstMessage{0};
  std::atomic<uint8_t> mCaptureOpen{0};
  std::atomic<uint8_t> mLsbSeen{0};
  std::atomic<int> mLearntChannel{0};
  std::atomic<int> mLearntCC{0};
  std::atomic<int> mLearntValue{0};
  std::array<std::atomic<int>, kMaxCaptured> mCaptured{};
  std::atomic<int> mCaptureCount{0};

  // MIDI port thread only.
  std::map<PairKey, PendingHalf> mPendingMsb;
  std::map<PairKey, PendingHalf> mPendingLsb;
};

// Free forms of the engine's operations, under the names the rest of the controller code uses.
void CompleteMidiLearn(ControllerBindingEngine& engine);
void ApplyCCBindingValue(ControllerBindingEngine& engine, const kelvaro::Binding& binding, int index, float value);

// Operating modes each device offers, and the active one. No lock: constructor and UI thread only.
class DeviceModeRegistry
{
public:
  struct ModeInfo
  {
    std::string id;
    std::string label;
  };

  void registerMode(const std::string& device, ModeInfo mode);
  const std::vector<ModeInfo>& modes(const std::string& device) const;
  const std::string& activeMode(const std::string& device) const;
  void setActiveMode(const std::string& device, const std::string& mode);

private:
  std::unordered_map<std::string, std::vector<ModeInfo>> mModes;
  std::unordered_map<std::string, std::string> mActive;
};

// The OXI E16's three modes in the order the panel lists them.
void RegisterOxiModes(DeviceModeRegistry& registry);
