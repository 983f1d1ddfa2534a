// The product's controller adapter: turns arc and Twister events into parameter changes, builds the feedback
// frame the devices show, and keeps the arc ring targets that the user's arc bindings steer.
#pragma once

#include "controllers/kelvaro/ControllerInterfaces.h"

#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class TessaloomControllerAdapter final : public kelvaro::ProductControllerAdapter
{
public:
  // The controller code's only way to the plug-in's parameters, in normalised values. Called without a lock from
  // the controller worker and the MIDI port threads.
  class PluginParamAccess
  {
  public:
    virtual ~PluginParamAccess() = default;
    virtual float getNormalized(int index) const = 0;
    // Sets at once, with the host informed; callers clamp to 0..1.
    virtual void setNormalized(int index, float value) = 0;
    virtual bool isBipolar(int index) const = 0;
    virtual int currentLayer() const = 0;
    virtual void selectLayer(int layer) = 0;
    virtual float playheadPosition(int layer) const = 0;
    // Queues the move for the plug-in to apply; never touches the parameter on the calling thread.
    virtual void nudgeRelative(int index, int delta) = 0;
  };

  using Clock = std::chrono::steady_clock;
  static constexpr int kArcRings = 4;
  // Holding an arc key longer than this before a turn switches the rings to the second page.
  static constexpr std::chrono::nanoseconds kHoldForSecondPage{250'000'000};
  // Normalised change per arc tick, and the tick's share of a division accumulator.
  static constexpr float kArcStep = 0.0005f;
  static constexpr float kArcDivisionStep = 0.001125f;
  static constexpr float kTwisterDivisionScale = 2.25f;

  explicit TessaloomControllerAdapter(PluginParamAccess* access);

  std::string productId() const override { return "tessaloom-v2"; }
  int integerQuery() const override { return 0; }
  std::vector<kelvaro::ControllerProfile> builtInProfiles() const override;
  std::vector<kelvaro::ParameterDescriptor> listParameters() const override;
  void onDeviceAttached(const kelvaro::ControllerDeviceInfo&) override {}
  void onDeviceDetached(const kelvaro::ControllerDeviceInfo&) override {}
  // The controller worker (arc, bank changes) or the MIDI port thread (Twister), serialised by the runtime's
  // mutex; the time of an arc event is taken from the clock.
  void handleEvent(const kelvaro::ControllerEvent& event) override;
  void handleEvent(const kelvaro::ControllerEvent& event, Clock::time_point now);
  // Controller worker.
  kelvaro::FeedbackFrame buildFeedback() override;

  // The EParams index of a stable id, or -1.
  static int ParamIndexFromId(const std::string& id);
  // The stable id the editor's controller-target knob of a layer-1 index learns under; empty for other indices.
  static std::string TargetParamId(int layer1Index);

  // The division parameter while the index's tempo-sync switch is on, else the index.
  int syncTwinOf(int index) const;
  // Adds a normalised delta to the value the controller steers, so small steps add up on a stepped parameter;
  // restarts from the parameter's value when something else moved it. Any controller thread.
  void accumulateRelative(int index, float delta);

  // UI thread. An id that names no parameter, or a ring without a row, is ignored.
  void setArcRingParam(int ring, const std::string& id);
  void setAltArcRingParam(int ring, const std::string& id);
  std::string arcRingParam(int ring) const;
  std::string altArcRingParam(int ring) const;
  // Any thread: the resolved index of a ring on either page, -1 when none.
  int ringParamIndex(int ring, bool altPage) const;

  void rebuildParamIndexCache();

  // A value an arc ring shows in place of the edited layer's Position while that ring shows it (the idle tick sets
  // the live play position on ring 0). Any thread; a ring outside 0..3 is ignored.
  void setFeedbackOverride(int ring, float value);
  std::optional<float> feedbackOverride(int ring) const;

  int editedLayer() const { return mEditedLayer.load(std::memory_order_relaxed); }
  bool altPage() const { return mAltPage; }

private:
  struct Accumulated
  {
    float accumulated = 0.f;
    float lastSeen = 0.f;
  };

  void encoderTurn(const kelvaro::ControllerEvent& event);
  void encoderPress(const kelvaro::ControllerEvent& event);
  void arcEvent(const kelvaro::ControllerEvent& event, Clock::time_point now);
  // The parameter shown for p: its division while tempo sync is on.
  int shownParam(int p) const;
  void setArcRow(std::vector<kelvaro::ArcRingMapping>& rows, int ring, const std::string& id);
  static std::string rowParam(const std::vector<kelvaro::ArcRingMapping>& rows, int ring);

  PluginParamAccess* mAccess;
  // The arc profiles' ids change on the UI thread while the worker reads them.
  mutable std::mutex mProfileMutex;
  kelvaro::ControllerProfile mArcProfile;
  std::vector<kelvaro::ArcRingMapping> mAltArcRings;
  // Never changed after construction, so the controller threads read it without the lock; the parameter index of
  // each mapping is looked up once here (-1 for an id that names none), by bank and mapping.
  const kelvaro::ControllerProfile mTwisterProfile;
  const std::vector<std::vector<int>> mTwisterParams;
  std::array<std::atomic<int>, kArcRings> mRingParamCache{};
  std::array<std::atomic<int>, kArcRings> mAltRingParamCache{};
  // Arc events (worker thread) and Twister events (port thread) both reach it.
  std::mutex mAccumulatorMutex;
  std::unordered_map<int, Accumulated> mAccumulator;

  // NaN: no override on that ring.
  std::array<std::atomic<float>, kArcRings> mFeedbackOverride;
  std::atomic<int> mEditedLayer{0};
  // Arc hold state: event handling only, under the runtime's mutex.
  bool mKeyHeld = false;
  bool mAltPage = false;
  bool mHoldUsed = false;
  Clock::time_point mKeyDownTime{};
};
