// The product side of the controller library: the parameter view it works through, the tempo-sync twin lookup,
// the relative accumulator and the arc ring targets that the user's arc bindings steer.
#pragma once

#include <array>
#include <atomic>
#include <mutex>
#include <string>
#include <unordered_map>

class TessaloomControllerAdapter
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
    // Queues the move for the idle tick; never touches the parameter on the calling thread.
    virtual void nudgeRelative(int index, int delta) = 0;
  };

  static constexpr int kArcRings = 4;

  explicit TessaloomControllerAdapter(PluginParamAccess* access);

  // The EParams index of a stable id, or -1.
  static int ParamIndexFromId(const std::string& id);

  // The division parameter while the index's tempo-sync switch is on, else the index.
  int syncTwinOf(int index) const;
  // Adds a normalised delta to the value the controller steers, so small steps add up on a stepped parameter;
  // restarts from the parameter's value when something else moved it. Any controller thread.
  void accumulateRelative(int index, float delta);

  // UI thread. An id that names no parameter, or a ring outside 0..3, is ignored.
  void setArcRingParam(int ring, const std::string& id);
  void setAltArcRingParam(int ring, const std::string& id);
  const std::string& arcRingParam(int ring) const { return mArcRingIds[static_cast<size_t>(ring)]; }
  const std::string& altArcRingParam(int ring) const { return mAltArcRingIds[static_cast<size_t>(ring)]; }
  // Any thread: the resolved index of a ring on either page, -1 when none.
  int ringParamIndex(int ring, bool altPage) const;

  void rebuildParamIndexCache();

private:
  struct Accumulated
  {
    float accumulated = 0.f;
    float lastSeen = 0.f;
  };

  PluginParamAccess* mAccess;
  std::array<std::string, kArcRings> mArcRingIds{"V1Position", "V1Size", "V1Speed", "V1Macro"};
  std::array<std::string, kArcRings> mAltArcRingIds{"V1Pitch", "V1Density", "V1Jitter", "V1FilterCutoff"};
  // Read by event handling on controller threads while the panel may rebind a ring on the UI thread.
  std::array<std::atomic<int>, kArcRings> mRingParamCache{};
  std::array<std::atomic<int>, kArcRings> mAltRingParamCache{};
  // Arc events (worker thread) and Twister events (port thread) both reach it.
  std::mutex mAccumulatorMutex;
  std::unordered_map<int, Accumulated> mAccumulator;
};
