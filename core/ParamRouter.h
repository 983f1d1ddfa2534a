// Parameter values into the engine: the global table, the modulation lanes, voice 0 of each layer and the sample
// buffers. A change is applied at once on the thread that owns the engine state (the audio block, the sample-rate
// preparation); on any other thread, targets that belong to the audio thread (voice 0, the sample buffers) are
// marked and the next block applies them. The caller states which it is (EngineAccess); the router cannot tell.
//
// Threads and atomics: Route, ReapplyAll, UpdateDelayTimes and UpdateSubOscillatorFrequency run on any thread,
// under the shared side of the sample swap lock where they reach the buffers. The pending marks are one bit per
// parameter (set with release by any thread, exchanged by the audio block); the request for layer 2's own buffer is
// raised by the routing of Input when that buffer does not exist yet and served by the idle tick. State() holds what
// the routing last set (see RoutedState).
#pragma once

#include "core/EngineObjects.h"
#include "core/RoutedState.h"
#include "params/EParams.h"
#include "platform/iplug/IPlug.h"

#include <array>
#include <atomic>
#include <cstdint>

class LiveRecorder;
class PresetService;
class SampleSlots;

class ParamRouter
{
public:
  // Whether the thread that routes a change owns the engine state.
  enum class EngineAccess
  {
    Owner,
    Other,
  };
  // What the routing writes, and the parts it hands changes on to.
  struct Targets : EngineObjects
  {
    iplug::IPlug& plug;
    SampleSlots& samples;
    LiveRecorder& live;
    PresetService& presets;
  };
  explicit ParamRouter(const Targets& targets) : mTargets(targets) {}

  // Any thread, the audio thread included: routes the parameter's current value (indices out of range do nothing).
  void Route(int paramIdx, EngineAccess access);
  // Any thread: the bookkeeping of a host or UI edit after its routing: the Morph LFO rate read as a division while
  // synced, and the state's revision moved (except while a preset is restored, and for Play).
  void NoteEdit(int paramIdx, iplug::EParamSource source);
  // Caller's thread (UI, state restore, sample-rate preparation): pushes every parameter value into the engine
  // again; Input (whose change starts a recording) only when includeInputMode is set.
  void ReapplyAll(bool includeInputMode, EngineAccess access);
  // Audio thread, first in a block: applies the voice-0 and buffer targets marked since the last block.
  void ApplyPendingVoiceParams();
  // Any thread that changes Delay L, Delay R or Delay Sync, and the audio block when the tempo moves while the
  // delay is synchronised: hands the delay its two times in milliseconds (the delay converts at its own rate).
  void UpdateDelayTimes();
  // Any thread: the sub oscillator follows the state's sub note.
  void UpdateSubOscillatorFrequency();
  // UI thread, idle tick: makes layer 2's own buffer when a live Input on layer 2 found none, and switches to it.
  void ServeIdleRequests();
  // A state restore: the buffer a live Input asked for is not switched to.
  void CancelInputRule() { mLayer2BufferRequest.store(false); }

  RoutedState& State() { return mState; }
  const RoutedState& State() const { return mState; }

private:
  void RouteParam(int paramIdx, double v);
  void RouteLayerParam(int layer, int i, int paramIdx, double v);
  void RouteGlobalParam(int paramIdx, double v);
  void ApplyModLane(int lane);
  // Input's routing: a change to a live mode applies the rule and asks the next block to start the take.
  void RouteInputMode(int mode, EngineAccess access);
  // Input switched to a live mode, on the thread of the change: resets the edited layer's loop region, gives
  // layer 2 its own buffer, and switches Play (and for Live Continuous the Layer voice mode) on. Allocates nothing
  // and never waits on an audio thread, so a host may automate Input there. The forced settings reach the host
  // through the process call's output when the caller owns the engine (Owner; a thread standing in for the block
  // keeps them for the idle tick to tell), as gestures otherwise.
  void ApplyInputRule(int mode, EngineAccess access);
  // Voice 0 and sample-buffer targets (LayerParamRouting.cpp).
  static bool IsVoiceParam(int paramIdx);
  void MarkVoiceParam(int paramIdx);
  void ApplyVoiceParam(int paramIdx, double v);
  // ApplyVoiceParam's steps: a layer's own row of voice-0 settings, and its Position (moved by the change, on top
  // of the Position modulation of the last block).
  void ApplyLayerRowParam(int layer, int row, double v);
  void MoveLayerPosition(int layer, float position);
  double Value(int paramIdx) const { return mTargets.plug.GetParam(paramIdx)->Value(); }

  Targets mTargets;
  RoutedState mState;
  std::array<std::atomic<uint64_t>, (kNumParams + 63) / 64> mVoiceParamPending{};
  std::atomic<bool> mLayer2BufferRequest{false};
};
