// The VST3 side of one plug-in instance: component, audio processor and edit controller on one object with one
// reference count (the single-component model), driving an iplug plug-in and acting as its host.
//
// Threads, as VST3 hosts use them: the UI thread calls the IPluginBase, IComponent,
// IEditController and IMidiMapping methods and setupProcessing; the audio thread calls process and setProcessing.
// The host's component handler is called on the UI thread, never from inside the audio work of process (a host may
// render on its UI thread) and never while a lock is held: notifications the plug-in raises on any other thread or inside process are
// queued and delivered by the next UI-thread pump (a run-loop timer when the host offers one, else the host's next
// call of a UI-thread entry point), which never runs inside process. A host that renders on its UI thread without
// an output list hears of the parameters a block set at the end of that process call, once its audio work is over.
// The one exception: a host that offers no run loop, renders elsewhere and passes no output list may never call us
// on its UI thread again (a JUCE host with the editor closed). While it is active, the parameters the blocks set that
// no UI-thread pump took for a whole idle period are told from a thread of the instance's own, as plug-ins run a
// message thread of their own where the host offers no loop; otherwise it would never hear where a move ends.
#pragma once

#include "platform/iplug/IPlug.h"
#include "platform/iplug/ParamFlags.h"
#include "platform/iplug/vst3/HostRequestQueue.h"
#include "platform/worker/PeriodicWorker.h"

#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivstmidicontrollers.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "pluginterfaces/vst/ivstunits.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace iplug
{
class RunLoopTimer;

// IComponent and IEditController declare setState and getState with one signature. These two roles give each
// interface its own implementation on the one object: the component state is everything, and the controller
// keeps nothing of its own, so hosts never store or restore the state twice.
class VST3ComponentStateRole : public Steinberg::Vst::IComponent
{
public:
  Steinberg::tresult PLUGIN_API setState(Steinberg::IBStream* state) final { return SetComponentState(state); }
  Steinberg::tresult PLUGIN_API getState(Steinberg::IBStream* state) final { return GetComponentState(state); }

protected:
  virtual Steinberg::tresult SetComponentState(Steinberg::IBStream* state) = 0;
  virtual Steinberg::tresult GetComponentState(Steinberg::IBStream* state) = 0;
};

class VST3ControllerStateRole : public Steinberg::Vst::IEditController
{
public:
  Steinberg::tresult PLUGIN_API setState(Steinberg::IBStream*) final { return Steinberg::kResultOk; }
  Steinberg::tresult PLUGIN_API getState(Steinberg::IBStream*) final { return Steinberg::kResultOk; }
};

class IPlugVST3 final : public VST3ComponentStateRole,
                        public Steinberg::Vst::IAudioProcessor,
                        public VST3ControllerStateRole,
                        public Steinberg::Vst::IMidiMapping,
                        public Steinberg::Vst::IProcessContextRequirements,
                        public IHostCallbacks
{
public:
  using PlugFactory = std::function<std::unique_ptr<IPlug>(const InstanceInfo&)>;

  // Host parameter ids besides the plug-in's own (which are its parameter indices).
  static constexpr Steinberg::Vst::ParamID kBypassParamId = 0x00100000;
  // Hidden parameters through which the host hands us controllers, channel pressure and pitch bend
  // (IMidiMapping): one per channel and controller number (0..127, then pressure, then pitch bend).
  static constexpr Steinberg::Vst::ParamID kMidiParamFirstId = 0x00200000;
  static constexpr int kMidiChannels = 16;
  static constexpr int kMidiParamsPerChannel = Steinberg::Vst::kCountCtrlNumber;
  // Largest slice handed to the plug-in at once; longer host blocks are processed in slices.
  static constexpr int kMaxSliceFrames = 4096;
  // Host blocks are also split at MIDI events, so each takes effect at its offset; events closer than this to the
  // start of a slice go with it, which bounds the slices an event-dense block costs.
  static constexpr int kMidiSliceFrames = 16;
  // Parameter points taken from one host block, the mapped controllers' among them; beyond this, only each queue's
  // last point.
  static constexpr int kMaxBlockChanges = 4096;
  // MIDI events held at once: a block with more takes them in turns, in time order, so none is dropped.
  static constexpr int kMaxBlockMidi = 4096;

  // Creates the plug-in through makePlug (UI thread). Exceptions from makePlug leave this constructor; the
  // module's create function catches them.
  IPlugVST3(const PlugFactory& makePlug, EEdition edition);
  IPlugVST3(const IPlugVST3&) = delete;
  // Any thread: one instance made under creationLock, returned as its audio-processor interface with one
  // reference; null when anything failed. No exception leaves.
  static Steinberg::FUnknown* Create(const PlugFactory& makePlug, EEdition edition, std::mutex& creationLock) noexcept;
  IPlugVST3& operator=(const IPlugVST3&) = delete;

  IPlug& Plug() { return *mPlug; }

  // FUnknown
  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
  Steinberg::uint32 PLUGIN_API addRef() override;
  Steinberg::uint32 PLUGIN_API release() override;

  // IPluginBase
  Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) override;
  Steinberg::tresult PLUGIN_API terminate() override;

  // IComponent
  Steinberg::tresult PLUGIN_API getControllerClassId(Steinberg::TUID classId) override;
  Steinberg::tresult PLUGIN_API setIoMode(Steinberg::Vst::IoMode mode) override;
  Steinberg::int32 PLUGIN_API getBusCount(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir) override;
  Steinberg::tresult PLUGIN_API getBusInfo(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                           Steinberg::int32 index, Steinberg::Vst::BusInfo& bus) override;
  Steinberg::tresult PLUGIN_API getRoutingInfo(Steinberg::Vst::RoutingInfo& inInfo,
                                               Steinberg::Vst::RoutingInfo& outInfo) override;
  Steinberg::tresult PLUGIN_API activateBus(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                            Steinberg::int32 index, Steinberg::TBool state) override;
  Steinberg::tresult PLUGIN_API setActive(Steinberg::TBool state) override;

  // IAudioProcessor
  Steinberg::tresult PLUGIN_API setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs, Steinberg::int32 numIns,
                                                   Steinberg::Vst::SpeakerArrangement* outputs,
                                                   Steinberg::int32 numOuts) override;
  Steinberg::tresult PLUGIN_API getBusArrangement(Steinberg::Vst::BusDirection dir, Steinberg::int32 index,
                                                  Steinberg::Vst::SpeakerArrangement& arr) override;
  Steinberg::tresult PLUGIN_API canProcessSampleSize(Steinberg::int32 symbolicSampleSize) override;
  Steinberg::uint32 PLUGIN_API getLatencySamples() override;
  Steinberg::tresult PLUGIN_API setupProcessing(Steinberg::Vst::ProcessSetup& setup) override;
  Steinberg::tresult PLUGIN_API setProcessing(Steinberg::TBool state) override;
  Steinberg::tresult PLUGIN_API process(Steinberg::Vst::ProcessData& data) override;
  Steinberg::uint32 PLUGIN_API getTailSamples() override;

  // IEditController
  Steinberg::tresult PLUGIN_API setComponentState(Steinberg::IBStream* state) override;
  Steinberg::int32 PLUGIN_API getParameterCount() override;
  Steinberg::tresult PLUGIN_API getParameterInfo(Steinberg::int32 paramIndex,
                                                 Steinberg::Vst::ParameterInfo& info) override;
  Steinberg::tresult PLUGIN_API getParamStringByValue(Steinberg::Vst::ParamID id,
                                                      Steinberg::Vst::ParamValue valueNormalized,
                                                      Steinberg::Vst::String128 string) override;
  Steinberg::tresult PLUGIN_API getParamValueByString(Steinberg::Vst::ParamID id, Steinberg::Vst::TChar* string,
                                                      Steinberg::Vst::ParamValue& valueNormalized) override;
  Steinberg::Vst::ParamValue PLUGIN_API normalizedParamToPlain(Steinberg::Vst::ParamID id,
                                                               Steinberg::Vst::ParamValue valueNormalized) override;
  Steinberg::Vst::ParamValue PLUGIN_API plainParamToNormalized(Steinberg::Vst::ParamID id,
                                                               Steinberg::Vst::ParamValue plainValue) override;
  Steinberg::Vst::ParamValue PLUGIN_API getParamNormalized(Steinberg::Vst::ParamID id) override;
  Steinberg::tresult PLUGIN_API setParamNormalized(Steinberg::Vst::ParamID id,
                                                   Steinberg::Vst::ParamValue value) override;
  Steinberg::tresult PLUGIN_API setComponentHandler(Steinberg::Vst::IComponentHandler* handler) override;
  Steinberg::IPlugView* PLUGIN_API createView(Steinberg::FIDString name) override;

  // IMidiMapping (instrument edition only)
  Steinberg::tresult PLUGIN_API getMidiControllerAssignment(Steinberg::int32 busIndex, Steinberg::int16 channel,
                                                            Steinberg::Vst::CtrlNumber midiControllerNumber,
                                                            Steinberg::Vst::ParamID& id) override;

  // IProcessContextRequirements
  Steinberg::uint32 PLUGIN_API getProcessContextRequirements() override;

  // IHostCallbacks (the plug-in talking to its host)
  void BeginInformHostOfParamChange(int paramIdx) override;
  void InformHostOfParamChange(int paramIdx, double normalizedValue) override;
  void EndInformHostOfParamChange(int paramIdx) override;
  // Audio thread: a point on the output parameter changes of the process call under way; a host that passes none
  // hears of the parameter's value through a gesture, once per pump: at the end of the process call when it renders
  // on its UI thread, else by the next UI-thread pump.
  void InformHostOfParamChangeFromProcessor(int paramIdx, double normalizedValue, int sampleOffset) override;
  // Audio thread, once the plug-in's own moves of a parameter settled: the same, and as an edit once the audio work is
  // over, as hosts that keep a parameter of their own (JUCE) learn of it from edits only.
  void InformHostOfParamTargetFromProcessor(int paramIdx, double normalizedValue, int sampleOffset) override;
  void InformHostOfAllParamsChanged() override;
  bool SendMidiMsg(const IMidiMsg& msg) override;
  void SetLatency(int samples) override;

  // UI thread: delivers queued notifications to the component handler and runs the idle tick, at most once per
  // 15 ms. Called by the instance's run-loop timer, by the open editor view's timer (every 20 ms each), or by
  // UI-thread entry points when the host offers no run loop; does nothing inside process.
  void PumpUIThread();
  // The run loop of the context the host initialised us with; null when it offered none.
  Steinberg::Linux::IRunLoop* HostRunLoop() const { return mRunLoop; }
  // UI thread: an editor view was attached (true) or removed (false). While one is, the view's timer pumps and the
  // instance's own timer stays off the host's loop, so that the host wakes the plug-in once per period.
  void EditorViewAttached(bool attached);

private:
  ~IPlugVST3() override;

  // IComponent::setState and getState (UI thread).
  Steinberg::tresult SetComponentState(Steinberg::IBStream* state) override;
  Steinberg::tresult GetComponentState(Steinberg::IBStream* state) override;

  // One parameter point or MIDI event of the current block, ordered by offset then arrival.
  struct BlockChange
  {
    int offset;
    int order;
    Steinberg::Vst::ParamID id;
    double value;
  };
  struct BlockMidi
  {
    int offset;
    int order;
    IMidiMsg msg;
  };

  // What getParameterInfo answers for one host parameter, built once with the instance: titles and units are
  // already UTF-16, so a call only copies.
  struct ParamRecord
  {
    Steinberg::Vst::ParamID id;
    std::u16string title;
    std::u16string units;
    Steinberg::int32 stepCount;
    double defaultNormalized;
    Steinberg::int32 flags;
  };
  // The plug-in's parameters in index order, the bypass, then the hidden MIDI parameters (instrument only).
  void BuildParamRecords();

  bool HasMidiInput() const { return mEdition == EEdition::Instrument; }
  bool HasMidiOutput() const;
  int NPlugParams() const { return mPlug->NParams(); }
  int NMidiParams() const { return HasMidiInput() ? kMidiChannels * kMidiParamsPerChannel : 0; }
  bool IsMidiParam(Steinberg::Vst::ParamID id) const;
  bool OnUIThread() const { return std::this_thread::get_id() == mUIThread.load(); }
  // The calling thread is inside this instance's process call.
  bool InProcessOnCaller() const;
  // UI thread, pumping: the gestures for the parameters the processor set while the host passed no output list, and
  // for where the plug-in's own moves that settled end, each with what the host holds of it then (IPlug::HostView).
  void DispatchProcessorEdits();
  // The end of a process call, once its audio work is done: a host that renders on its UI thread without an output
  // list hears of the parameters the block set right away, as it may pump no loop before its next block.
  void TellProcessorEditsAfterBlock();
  // The gestures of DispatchProcessorEdits, on whichever thread takes them.
  void TellProcessorEdits();
  // The notice thread's turn: tells the processor edits that waited a whole turn while no UI-thread pump came. Busy
  // while edits wait.
  bool TellEditsNoPumpTook();
  // UI thread: the notice thread runs while the instance is active under a host that offers no run loop; it stops
  // before the component handler changes and at deactivation.
  void UpdateNoticeThread();
  void StopNoticeThread() { mNoticeThread.stop(); }
  void Deliver(const HostRequest& request);
  void Dispatch(const HostRequest& request);
  void PumpIfNoRunLoop();
  void AttachRunLoop(Steinberg::FUnknown* source);
  void DetachRunLoop();
  void UpdateChannelConnections();
  // setComponentState: the parameter values and the bypass of a state, its audio passed over.
  Steinberg::tresult TakeControllerState(Steinberg::IBStream* stream);

  // Audio thread.
  void CollectBlockChanges(Steinberg::Vst::IParameterChanges* changes, int nFrames, bool restoreFlush);
  // The host's events that come next in time, as many as there is room for, after those taken before.
  void TakeBlockEvents();
  // Whether the block has a next MIDI message in time order, which is then mMidi[midi]; takes further events from
  // the host's list once those taken so far are played.
  bool HasBlockMidi(int& midi);
  void AddMidiFromParam(int offset, int order, Steinberg::Vst::ParamID id, double value, bool mayBeRestoredValue);
  // UI thread, at a restore: each mapped controller's value now is what the host may send back.
  void KeepRestoredMidiValues();
  void ApplyChange(const BlockChange& change);
  void UpdateTimeInfo(const Steinberg::Vst::ProcessContext* context);
  // The audio work of one process call.
  Steinberg::tresult ProcessBlock(Steinberg::Vst::ProcessData& data);
  void ProcessSlice(Steinberg::Vst::ProcessData& data, int start, int nFrames);

  std::atomic<Steinberg::uint32> mRefCount{1};
  EEdition mEdition;
  std::unique_ptr<IPlug> mPlug;
  std::vector<ParamRecord> mParamRecords;  // in host order; fixed after construction
  std::atomic<std::thread::id> mUIThread;
  int mInitializeCount = 0;

  // Host side, UI thread.
  Steinberg::Vst::IComponentHandler* mComponentHandler = nullptr;
  Steinberg::Linux::IRunLoop* mRunLoop = nullptr;
  std::unique_ptr<RunLoopTimer> mTimer;  // on mRunLoop unless an editor view is attached
  bool mViewAttached = false;
  std::chrono::steady_clock::time_point mLastIdle{};
  bool mPumping = false;
  HostRequestQueue mRequests;
  std::atomic<bool> mRequestsOverflowed{false};
  // One bit per plug-in parameter the processor set inside a process call without an output list, or whose own moves
  // settled: set by the audio thread, taken by the pump, which tells the host what it holds of the parameter then.
  std::unique_ptr<ParamFlags> mProcessorEdits;
  // The host's UI thread took the processor edits this many times (counted by the UI thread).
  std::atomic<uint64_t> mEditPumps{0};
  // Set by each process call: the host passes no output list and renders off its UI thread, so the processor edits,
  // all it hears of a block, wait for a UI-thread pump it may never make (a render on the UI thread tells them at the
  // block's end).
  std::atomic<bool> mEditsWaitForThePump{false};
  bool mActive = false;  // UI thread
  // The notice thread and what its last turn saw (its own).
  PeriodicWorker mNoticeThread{"Host notices"};
  uint64_t mNoticePumps = 0;
  bool mNoticeEditsWaited = false;

  // Buses (UI thread, while processing is off). The input has one channel or two, the output two.
  int mInputChannels = 2;
  bool mAudioInActive = true;
  bool mAudioOutActive = true;
  bool mEventOutActive = false;

  // Processing set-up (UI thread, while processing is off) and state (audio thread).
  Steinberg::int32 mSampleSize = Steinberg::Vst::kSample32;
  int mSliceCapacity = 0;
  std::vector<double> mScratch;  // two input then two output channels of mSliceCapacity frames
  std::vector<BlockChange> mChanges;
  std::vector<BlockMidi> mMidi;  // the controllers' messages of the block, then a turn of its events
  int mNChanges = 0;
  int mNMidi = 0;
  Steinberg::Vst::IEventList* mBlockEvents = nullptr;
  int mBlockFrames = 0;
  // Events after the last one taken wait in the host's list.
  bool mMoreEvents = false;
  BlockMidi mLastEventTaken{};
  std::atomic<bool> mBypass{false};
  double mBypassMix = 0.;  // 0 plug-in output, 1 dry input; ramps so switching never clicks
  ITimeInfo mTimeInfo;
  Steinberg::Vst::IEventList* mOutputEvents = nullptr;
  Steinberg::Vst::IParameterChanges* mOutputParamChanges = nullptr;
  int mSliceStart = 0;
  // The mapped controllers' values as the host last set them, through the controller or in process.
  std::atomic<double> mMidiParamValues[kMidiChannels * Steinberg::Vst::kCountCtrlNumber] = {};
  // What a restore left each mapped controller at, and what the host set through the controller since: the values a
  // host may send back once more in the process calls that follow a restore.
  std::atomic<double> mMidiRestoredValues[kMidiChannels * Steinberg::Vst::kCountCtrlNumber] = {};
  // Set by a state restore (UI thread), taken by the audio thread: the process calls up to the first one with
  // audio may carry the host's flush of the controller values it restored, which are not controller moves.
  std::atomic<bool> mRestoreFlushPending{false};
  bool mInRestoreFlush = false;
};
}  // namespace iplug
