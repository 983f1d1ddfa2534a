// The plug-in's hardware-controller side: the controller objects and their parameter view, the change ring, the
// pedal's queue, the plug-in's own MIDI port watch, the binding engine's callbacks, the OXI E16's handling of the
// plug-in's MIDI input, the controller feedback on channel 5, and what the audio block applies of it all.
//
// Threads: controller threads (the controller worker, the port scanner's callbacks, the binding engine's dispatch)
// push to the change ring and the pedal queue, raise requests through the Owner, and read the presence flags and
// the OXI E16's answer (atomics); the audio thread routes control changes and sends feedback (its own last-sent
// table).
//
// A controller move takes one of three routes to its parameter:
// - through the plug-in's MIDI input (RouteControlChange), on the audio thread inside the host's process call: the
//   plug-in sets the parameter there and then;
// - through the change ring or the pedal queue, served by the audio block at its start (ServeHandOvers) on the
//   audio thread: the same, from the block's first frame;
// - through the same ring and queue while the host is not processing: the idle tick serves them on the UI thread,
//   standing in for the block (holding the audio side, so one thread at a time owns the readers' side and the
//   glide state); it tells the host nothing while it holds the audio side, and tells it of what it set once it has
//   let go.
// A controller's moves are the plug-in's own: the host hears where they end once they settle (IPlug::SettleOwnMoves),
// never their steps; the pedal's presses are told at once.
#pragma once

#include "controllers/PluginControllers.h"
#include "core/ControllerPorts.h"
#include "core/DisplaySnapshot.h"
#include "core/ParamAccessBridge.h"
#include "core/ParamWriter.h"
#include "core/PedalButtonQueue.h"
#include "engine/layer/LayerEngine.h"
#include "params/EParams.h"
#include "params/ParamChangeRing.h"
#include "platform/iplug/IMidiMsg.h"
#include "platform/iplug/IPlug.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

class DisplayPublisher;

class ControllerHost
{
public:
  // What the controllers ask of the plug-in beyond its parameters.
  class Owner
  {
  public:
    // The thread that serves the hand-overs: the pedal's presses: live recording of a layer toggled (parameters
    // through the writer), a layer's audio cleared at the next block, every grain dropped and the transport
    // re-quantised at the next block.
    virtual void TogglePedalRecording(int layer, ParamWriter& writer) = 0;
    virtual void ClearLayerAtNextBlock(int layer) = 0;
    virtual void DropGrainsAndResync() = 0;
    // Any controller thread: the binding engine's "sync-reset": voices and transport grid reset at the next block.
    virtual void RequestSyncReset() = 0;

  protected:
    ~Owner() = default;
  };
  // What the audio thread does with a control change of the plug-in's MIDI input.
  enum class ControlChange
  {
    Dropped,  // consumed here, neither played nor echoed
    Echoed,  // consumed here (or a controller's own), echoed only
    Played,  // the plug-in plays it, then echoes it
  };

  // The creating thread: the configuration folder is decided here (none without XDG_CONFIG_HOME and HOME).
  ControllerHost(iplug::IPlug& plug, Owner& owner, const DisplayPublisher& published);
  ControllerHost(const ControllerHost&) = delete;
  ControllerHost& operator=(const ControllerHost&) = delete;
  // The creating thread, once the parameters exist: builds the controller objects with their callbacks and, with
  // devices on, the port watch, the serialosc client and the controller worker.
  void Start(bool devices);
  // The destroying thread: the controller worker stops, then the port watch (waiting for a callback in flight), so
  // nothing reaches the controller objects while they go.
  void Shutdown();

  // The controller objects; null only while the plug-in is being built or destroyed.
  PluginControllers* Controllers() const { return mControllers.get(); }
  ParamAccessBridge& Bridge() { return mBridge; }
  // Controller threads push; the audio block (or the idle tick standing in for it) is the one reader.
  ParamChangeRing& ParamChanges() { return mChanges; }
  // Audio thread and the port watch push; the audio block (or the idle tick standing in for it) pops.
  PedalButtonQueue& PedalButtons() { return mPedalButtons; }
  ControllerPorts& Ports() { return mPorts; }
  const ControllerPresence& Presence() const { return mPresence; }
  const std::optional<std::filesystem::path>& ConfigFolder() const { return mConfigFolder; }
  // Any thread: the OXI E16 answered its set-up: its channel-1 controls now come through its own port.
  bool OxiDetected() const;

  // Audio thread: a message of the plug-in's MIDI input that only the OXI E16's own port should bring (a copy of
  // its channel-1 encoders, pushes and page button once it answered), dropped.
  bool IsOxiCopy(const iplug::IMidiMsg& msg) const;
  // Audio thread: what becomes of a control change. The pedal's expression (the edited layer's Density) and the
  // OXI E16's channel-5 moves and channel-6 resets name the parameter change they ask for in `change` (param -1
  // for none), for the caller to apply in the same block.
  ControlChange RouteControlChange(int channel, int controller, int data, int editedLayer, ParamChange& change);
  static bool IsOxiChannel(int channel);
  // Any thread: what a change (of the ring or of a control change) sets: its parameter, replaced by the division
  // while the parameter's tempo sync is on, and the normalised value, converted from a position on the controller's
  // logarithmic range where the parameter has one. Nothing for an index out of range, a value that is not finite,
  // or a synced division that would stay where it is.
  std::optional<ParamChange> Resolve(const ParamChange& change) const;
  // Audio thread, each block: channel-5 feedback of the controllers' parameters that moved since it was last sent.
  void SendFeedback(LayerEngine& engine);

  // The audio block at its start, or the idle tick standing in for it while the host is not processing: applies the
  // change ring and the pedal's presses through the writer and moves the Position glide on by the seconds since the
  // last call.
  void ServeHandOvers(ParamWriter& writer, double seconds);
  // Any thread: a parameter took a value from elsewhere (the host, the editor, a restore, the MIDI input). Changes
  // pushed before it, and a Position glide started before it, no longer apply: the newest value wins.
  void NoteParamSet(int paramIdx);
  // Any thread: the normalised value a Position glide under way for the parameter ends at.
  std::optional<double> GlideEnd(int paramIdx) const;
  // UI thread, every idle tick: the controllers' own idle work (MIDI learn, saving the bindings).
  void ServeIdle() { mControllers->onIdle(); }
  // ServeHandOvers' step for the pedal's queued presses: button 1 toggles Play (long: Play off, grains dropped,
  // transport re-quantised); buttons 2 and 3 toggle live recording of layer 1 or 2 (long: clear that layer's audio
  // at the next block).
  void ServePedalEvents(ParamWriter& writer);
  // UI thread, editor open: the controllers' presence for the display, and the arc's Position ring following the
  // edited layer's play position.
  DisplaySnapshot::Controllers Status() const;
  void FeedArcPosition();
  // UI thread: the editor closed; the controllers panel's view goes with it.
  void EditorClosed() { mControllers->panel = {}; }

private:
  // Any thread: the parameter a controller's reset, toggle or push addresses, queued for the audio block.
  void ResetParamToDefault(int index);
  void OnControllerToggle(const std::string& id, bool on);
  void OnControllerAction(const std::string& action);
  // The port scanner's thread: the parameter the expression pedal moves, the edited layer's Density (its division
  // while synced).
  int PedalDensityParam() const;
  // ServeHandOvers' steps, in its order.
  void DrainParamChanges(ParamWriter& writer);
  void StepPositionGlide(ParamWriter& writer, double seconds);

  iplug::IPlug& mPlug;
  Owner& mOwner;
  std::optional<std::filesystem::path> mConfigFolder;
  ParamChangeRing mChanges;
  // After the ring, which relative moves feed; the controllers go first on destruction, before the bridge.
  ParamAccessBridge mBridge;
  // The last value sent as feedback per channel-5 controller (the audio block's own; -1 before the first).
  std::array<int16_t, 128> mFeedbackLastSent;
  // Any thread: whether a value set from elsewhere came after the ring change of that ticket.
  bool SetSince(int paramIdx, uint64_t ticket) const;

  // Position changes from the ring glide there, 35 % of the way every 20 ms: target -1 when no glide runs.
  struct PositionGlide
  {
    double target = -1.;
    double current = 0.;
    uint64_t ticket = 0;  // of the change that set the target
  };
  // Per layer, for other threads: the normalised value the parameter takes at the glide's last step; -1 when no
  // glide runs.
  std::array<std::atomic<double>, 2> mGlideEnd{-1., -1.};
  // The serving thread: the glide of the layer ends or stops; it goes nowhere from now on.
  void EndGlide(int layer);
  // Per parameter, the ring's next ticket when a value last came from elsewhere.
  std::array<std::atomic<uint64_t>, kNumParams> mSetAtTicket{};
  std::array<PositionGlide, 2> mPositionGlide;
  PedalButtonQueue mPedalButtons;
  ControllerPresence mPresence;
  std::unique_ptr<PluginControllers> mControllers;
  // Last, so it goes first: its callbacks reach everything above.
  ControllerPorts mPorts{mPresence, mPedalButtons, mChanges, [this] { return PedalDensityParam(); }};
};
