// The plug-in class: one object in the standalone program, one per host instance of either module.
#pragma once

#include "core/AudioSide.h"
#include "core/ControllerHost.h"
#include "core/DisplayPublisher.h"
#include "core/DisplaySnapshot.h"
#include "core/EditorMessageTags.h"
#include "core/EngineBlock.h"
#include "core/HeldBackMidi.h"
#include "core/HostedEditor.h"
#include "core/LiveRecorder.h"
#include "core/ParamRouter.h"
#include "core/PluginConfig.h"
#include "core/PresetService.h"
#include "core/SampleSlots.h"
#include "core/ShownParams.h"
#include "core/UiInbox.h"
#include "engine/delay/StereoDelay.h"
#include "engine/filter/FilterStage.h"
#include "engine/interaction/VoiceInteraction.h"
#include "engine/layer/LayerEngine.h"
#include "engine/modulation/LayerMacro.h"
#include "engine/modulation/ModulationEngine.h"
#include "engine/output/Compressor.h"
#include "engine/output/OutputChain.h"
#include "engine/reverb/ReverbSection.h"
#include "engine/sub/SubOscillator.h"
#include "params/EParams.h"
#include "platform/iplug/IByteChunk.h"
#include "platform/iplug/IPlug.h"
#include "storage/load/LoaderThreadSet.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct TessaloomV2Probe;

class TessaloomV2 final : public iplug::IPlug, private PresetService::Owner, private ControllerHost::Owner
{
public:
  // The thread that creates the instance, inside the process-wide creation lock (MakePlug, VST3 entry).
  explicit TessaloomV2(const iplug::InstanceInfo& info);
  // The thread that destroys the instance; never a worker thread of the plug-in.
  ~TessaloomV2() override;

  // UI thread, every 20 ms. With or without an editor: dialog results, finished loads and saves, pitch-analysis
  // starts, and the host told of what a thread standing in for the audio block set; while the host is not
  // processing it stands in itself for the block's hand-overs (the controllers' change ring, the Position glide,
  // the pedal events and clears, restores and loads waiting for a block). With an editor also its feeds.
  void OnIdle() override;
  // UI thread, framework: builds the editor through the instance's editor factory into the application editor; takes it
  // down again. Without an application editor or a factory nothing is built.
  void OnUIOpen() override;
  void OnUIClose() override;
  // UI thread: an editor message (EMsgTag). Payloads are checked before anything changes; a malformed or
  // out-of-range payload, an unknown tag, or an operation that failed or threw returns false (a failure the user
  // should know of also shows on the editor's status banner).
  bool OnMessage(int msgTag, int ctrlTag, int dataSize, const void* pData) override;
  // The creating thread, before the window first opens: what builds the editor (none: the window stays empty).
  void UseEditorFactory(EditorFactory factory) { mEditorFactory = factory; }
  // UI thread: the open editor, null while the window is closed.
  HostedEditor* Editor() const { return mEditor.get(); }
  // UI thread: what the editor shows, as the plug-in last published it.
  const DisplaySnapshot& Display() const { return mPublisher.Snapshot(); }
  // UI thread: the open editor set the parameter itself and shows the value it took.
  void ParamShownByEditor(int paramIdx) { mShownParams.Shown(*this, paramIdx); }
  // UI thread: publishes prefix and message for the open editor's status banner (shown for 4 s), with a reason
  // that is shown whole after the message (the message is shortened where the line is too long), and the kind of
  // failure, which a later success of the kind takes down; logged without an editor.
  void ShowEditorBanner(const std::string& prefix, const std::string& message, const std::string& reason = {},
                        BannerKind kind = BannerKind::kOther);
  // UI thread: the editor's switch of a layer's morph target (out-of-range layers and targets do nothing).
  void SetMorphTarget(int layer, int target, bool on);
  bool MorphTarget(int layer, int target) const { return mMacros[size_t(layer & 1)].Target(target); }
  // The thread that restored the state: the standalone program's first restore selects layer 1.
  void OnRestoreState() override;
  // UI thread, while the window draws.
  void DrawEditorBackground(visage::Canvas& canvas) override;

  // Audio thread. Host blocks of any length are processed in slices of at most kMaxBlockFrames.
  void ProcessBlock(iplug::sample** inputs, iplug::sample** outputs, int nFrames) override;
  void ProcessMidiMsg(const iplug::IMidiMsg& msg) override;
  // Audio thread, between slices of the host's process call: a host automation point, routed as the block's own
  // change (voice 0 takes it at once; the settings it forces reach the host through that call's output).
  void ProcessParamChange(int paramIdx, int sampleOffset) override;
  // The wrapper's thread, never during a block: prepares every rate-dependent stage and re-applies all parameters.
  void OnReset() override;
  // The wrapper's thread, as the host deactivates the instance: what works only for blocks to come stops.
  void OnDeactivate() override;

  // Any thread, the audio thread included (host automation, modulation restores, re-application). What it does
  // depends on the calling thread: on the thread that owns the engine state right now (the audio block, the
  // wrapper's thread between a block's slices, the sample-rate preparation, a thread standing in for the block:
  // see AudioSide), targets that belong to the audio thread (voice 0 of a layer, the sample buffers) are written at
  // once; on any other thread they are recorded and applied at the start of the next block. The framework's entry
  // carries no thread, so the audio side's mark of the calling thread tells them apart (ParamRouter::Route takes it
  // as an argument). Settings a change forces on others are made on the calling thread: inside the process call the
  // host hears of them through its output, or after it when the host passed none; a thread standing in for the
  // block keeps them, and the idle tick tells the host once nothing is held; elsewhere each is a host gesture. Only
  // what must allocate becomes a request the idle tick serves.
  void OnParamChange(int paramIdx) override;
  void OnParamChange(int paramIdx, iplug::EParamSource source, int sampleOffset) override;

  // The state chunk: every parameter, both layers' audio, selections, captures and held frames, and the preset
  // name. Any thread, under the shared side of the sample lock. Saving appends and leaves the chunk as it was on
  // failure; restoring reads and checks the whole chunk before applying any of it and returns the position after
  // it, or -1 with nothing changed.
  static constexpr int32_t kStateVersion = 38;
  // The first state version this one reads; a state of an earlier one is refused.
  static constexpr int32_t kOldestStateVersion = 24;
  bool SerializeState(iplug::IByteChunk& chunk) const override;
  bool SerializeStateTo(iplug::IByteSink& sink) const override;
  int UnserializeState(const iplug::IByteChunk& chunk, int startPos) override;
  int UnserializeStateFrom(iplug::IByteSource& source) override;
  // The values a restore of the chunk in source leaves, its audio passed over unread (a VST3 controller's part).
  bool ReadStateParamValues(iplug::IByteSource& source, std::vector<double>& values) override;

  // The controller objects; null only while the plug-in is being built or destroyed.
  PluginControllers* Controllers() const { return mHost.Controllers(); }
  const LayerEngine& Engine() const { return mEngine; }
  // Tests and benchmarks drive voices directly through this (between blocks only).
  LayerEngine& Engine() { return mEngine; }

  // Preset files, the preset list and the state's revisions. A successful load refreshes an open editor; a failed
  // one shows "Couldn't load: " there, a failed save "Couldn't save: ".
  PresetService& PresetFiles() { return mPresetFiles; }
  // The UI thread or the open-audio dialog's thread: loads the file into the edited layer (see SampleSlots).
  bool LoadAudioFile(const std::string& path, bool audition) { return mSamples.LoadAudioFile(path, audition); }
  // UI thread: the file name the waveform shows.
  std::string DisplayedFileName() const { return mSamples.Names().Shown(); }

  // Behind the editor's frames, outside the area they cover.
  static constexpr uint32_t kEditorBackgroundColor = 0xFF1A1C1E;
  // The latency reported to the host at every sample-rate preparation. The dry path, grains and delays add none,
  // and the spectral stage's late resynthesis is part of its sound, so the output as a whole is not late.
  static constexpr int kLatencySamples = 0;

private:
  // Tests reach the parts and steps that only they drive through tests/core/TessaloomV2Probe.h.
  friend struct TessaloomV2Probe;

  // Whether the calling thread owns the engine state (see OnParamChange).
  ParamRouter::EngineAccess CallerAccess() const
  {
    return mAudioSide.OwnedByCaller() ? ParamRouter::EngineAccess::Owner : ParamRouter::EngineAccess::Other;
  }
  // Any thread: a thread standing in for the audio block tells the host nothing; the notice waits for the idle tick.
  bool KeepHostNotice(int paramIdx) override { return mAudioSide.KeepHostNotice(paramIdx); }
  // A Position glide under way: where it ends.
  double ValueForHost(int paramIdx) const override
  {
    return mHost.GlideEnd(paramIdx).value_or(GetParam(paramIdx)->GetNormalized());
  }

  // Any thread: whether the layer is switched on, as the routing last set it.
  bool LayerEnabled(int layer) const { return mRouter.State().LayerEnabled(layer); }
  // The audio block at its start (or the idle tick standing in for it while the host is not processing): when Delay
  // Sync has been switched off since the last call, writes the synced division's time at the current tempo into
  // Delay L and Delay R through the writer, so the delay keeps its time from the block the switch reaches. Restored
  // states are taken as they are.
  void FollowDelaySync(ParamWriter& writer);
  // The audio block's hand-overs from other threads that set parameters (ControllerHost::ServeHandOvers, Delay
  // Sync's follow), served by the block or, while the host is not processing, by the idle tick in its stead; then
  // the host is told where the controllers' moves that settled end, through the writer. The seconds are those the
  // caller goes on to process (or stand in for).
  void ServeParamHandOvers(ParamWriter& writer, double seconds);

  // The engine objects as the router and the block reach them (references only: usable while members are built).
  EngineObjects Objects()
  {
    return {mEngine, mSubOscillator, mMasterFilter, mCompressor, mInteraction,
            mMacros, mDelay,         mReverb,       mModulation, mOutputChain};
  }
  // Caller's thread (UI, state restore, OnReset): pushes every parameter value into the engine again; Input
  // (whose change starts a recording) only when includeInputMode is set.
  void ReapplyAllParams(bool includeInputMode);
  // Construction: "Init" and the seven named sounds.
  void MakeBuiltInPresets();

  // With the editor open (EditorDisplay.cpp): publishes the display snapshot and has the editor show it.
  void FeedEditor();
  // Hands the published parts to the open editor.
  void ShowDisplay(uint32_t parts);
  // FeedEditor's step for the parameter values that moved since the editor last showed them.
  void ShowMovedParams();
  // UI thread, editor open (OnUIOpen, then the idle tick): publishes the preset strip's label from the preset list.
  void RefreshPresetStripLabel();
  // UI thread: a success of this kind takes down the open editor's banner of a failure of the kind.
  void SettleEditorBanner(BannerKind kind);
  // Editor messages (EditorMessages.cpp): the two dialogs, started only with a helper program to show them.
  bool StartAudioDialog(bool exportWav);
  // MIDI input (MidiInput.cpp), audio thread. A controller handler returns false when the message is not echoed.
  // PlayMidiMsg plays one message, the audio thread holding the gate; PlayHeldBackMidi those kept meanwhile.
  void PlayMidiMsg(const iplug::IMidiMsg& msg);
  void PlayHeldBackMidi();
  void ApplyPitchBend(const iplug::IMidiMsg& msg);
  void NoteOn(int note, float velocity);
  void NoteOff(int note);
  bool ApplyController(int channel, int controller, int data, int offset);
  // Audio thread: a controller moves a parameter from the message's offset in the block: the engine takes it at
  // once, the host hears where the moves end once they settle, the editor at its next tick.
  void SetFromController(int paramIdx, double normalizedValue, int offset);
  // The layers a note or performance controller acts on: the edited one in Voice Mode Single (then -1), else both.
  std::array<int, 2> NoteLayers() const;

  // Applies a staged state under the shared side of the swap lock: the audio goes into the buffers in place when
  // samplesInPlace (this thread stands in for the audio block), else through the hand-over to the next block, and
  // likewise the spectral stages. Moves the staged audio out; returns the chunk position after the state.
  int RestoreState(StagedState& state, bool samplesInPlace, bool spectraInPlace);
  // A host's restore: stage fills a state, which is then applied in place where no block runs. -1, with nothing
  // changed, when stage refuses it.
  int RestoreStaged(const std::function<bool(StagedState&)>& stage);
  // The bytes of the chunk a save writes right after s is restored (SnapshotState), naming the preset savedName: the
  // parameters and fields an older version did not store and each layer's audio as the restore keeps it.
  uint64_t SavedBytesAfterRestore(const StagedState& s, const std::string& savedName) const;
  // The preset name a save writes after the host restores s: the one the restore selects.
  std::string NameSavedAfterRestore(const StagedState& s) const;
  // RestoreState's steps, in its order: the parameter values, a layer's audio (in place, or through the hand-over to
  // the next block), the spectral captures and held frames.
  void ApplyRestoredParams(int32_t version, const std::vector<double>& values);
  // Every parameter's plain value after a restore of s: an older version's missing ones at their defaults, a
  // layer's loop points reset when its loop is off, Input on File and V2 Buffer as the chunk's own-buffer word.
  std::vector<double> RestoredParamValues(const StagedState& s) const;
  using SpectralCaptures = std::array<SpectralProcessor::CaptureSlot, SpectralProcessor::kCaptureSlots>;
  void RestoreSpectralStates(const std::array<SpectralCaptures, 2>& captures,
                             const std::array<std::optional<SpectralProcessor::FreezeSnapshot>, 2>& held, bool inPlace);
  // Off the audio thread, for a save: each layer's spectral captures and held frame as a restore not yet served
  // will leave them, else as they stand, copied by the audio block while blocks run or here once they have stopped.
  void CopySpectralStates(const std::array<SpectralProcessor::StoredState*, 2>& out);

  // PresetService::Owner, for the preset files.
  bool EditorOpen() const override { return mEditor != nullptr; }
  std::unique_ptr<StateSnapshot> SnapshotState() override;
  // While processing is not active, restored audio keeps its stored rate: the rate set up so far (a default, or one
  // the host replaces before it starts) would change a project opened and saved at its own rate.
  StageTarget LoadTarget() override
  {
    return {mEngine.Layer1Buffer().capacity, ProcessingActive() ? GetSampleRate() : 0.};
  }
  int ApplyStagedState(StagedState& state, bool samplesInPlace) override;
  bool SavesAfterRestore(const StagedState& s, const std::string& savedName, const std::string& refused) const override;
  void PresetApplied() override;
  void PresetLoadFailed(const std::string& name, const std::string& reason) override;
  void PresetSaved() override;
  void PresetSaveFailed(const std::string& path, const std::string& reason) override;
  void ShowBanner(const std::string& prefix, const std::string& message, const std::string& reason) override;
  void ShowPresetChange() override;
  std::shared_ptr<UiInbox> Inbox() const override { return mUiInbox; }
  // UI thread: the preset menu's "Default": every parameter at its default, no samples, clean state.
  void ResetToInitPatch() override;
  // ControllerHost::Owner, for the pedal and the binding engine.
  void TogglePedalRecording(int layer, ParamWriter& writer) override;
  void ClearLayerAtNextBlock(int layer) override;
  void DropGrainsAndResync() override;
  void RequestSyncReset() override;

  // First, so the list is scanned before anything else is built and the save thread outlives every caller; the
  // loader threads it starts are joined in the destructor before it goes.
  PresetService mPresetFiles{*this, mLoaders};
  // The two layers, their sample buffers, the voice mode and the edited layer.
  LayerEngine mEngine;
  SubOscillator mSubOscillator;
  // Both channels of the master filter; a model change is a request the audio block takes.
  FilterStage mMasterFilter{FilterStageKind::Master};
  // Shared with detached dialog threads, which post their results here and never touch the plug-in; the
  // destructor closes it first.
  std::shared_ptr<UiInbox> mUiInbox = std::make_shared<UiInbox>();
  Compressor mCompressor;
  // Voice-interaction settings, its two rings and the leaders' envelopes.
  VoiceInteraction mInteraction;
  // Macro and Morph LFO per layer, with their nine destination switches.
  std::array<LayerMacro, 2> mMacros;
  StereoDelay mDelay;
  ReverbSection mReverb;
  ModulationEngine mModulation;
  // Dry/wet, delay and reverb mix and output gain smoothing live in the chain.
  OutputChain mOutputChain{mMasterFilter, mCompressor, mDelay, mReverb};
  // Delay Sync as its follow last saw it; a restore (on the host's thread) resets it to the restored value.
  std::atomic<bool> mDelaySyncSeen{false};
  int mLastNote = -1;
  std::array<bool, 2> mLayerHasNotes{};
  HeldBackMidi mHeldBackMidi;
  bool mInitialVoiceSelected = false;
  // Who owns the engine state and the sample memory right now: the audio block or a thread standing in for it.
  AudioSide mAudioSide{*this};
  // The layers' sample slots and live recording; SampleSlots lists the locks that guard the sample data.
  SampleSlots mSamples{*this, mAudioSide, mEngine, mLive, mPresetFiles, mLoaders};
  LiveRecorder mLive{*this,           mEngine,
                     mSamples.Lock(), mSamples.Pitch(),
                     mPresetFiles,    [this](bool onThisThread) { mSamples.CommitForAudioBlock(onThisThread); }};
  ParamRouter mRouter{{Objects(), *this, mSamples, mLive, mPresetFiles}};
  // One save at a time asks the spectral stages for their copies.
  std::mutex mSpectralSaveMutex;
  // Declared after everything its threads touch, so that members still exist while the destructor stops them.
  Tessaloom::LoaderThreadSet mLoaders;
  // What the editor shows, and the editor while the window is open.
  DisplayPublisher mPublisher{{*this, mEngine, mOutputChain, mCompressor, mModulation, mMacros, mRouter.State(),
                               mSamples.Names(), mAudioSide.Gate()}};
  // The engine side of the audio block: tempo, clock, requests and the slices.
  EngineBlock mBlock{{Objects(), *this, mRouter, mPublisher, mLive, mSamples, mPresetFiles}};
  EditorFactory mEditorFactory = nullptr;
  std::unique_ptr<HostedEditor> mEditor;
  // The values the open editor shows.
  ShownParams mShownParams;
  // Last, so it goes first: the controllers' callbacks reach everything above.
  ControllerHost mHost{*this, *this, mPublisher};
};
