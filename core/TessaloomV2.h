// The plug-in class: one object in the standalone program, one per host instance of either module.
#pragma once

#include "controllers/TessaloomControllerAdapter.h"
#include "core/EParams.h"
#include "core/ParamChangeRing.h"
#include "core/PluginConfig.h"
#include "core/SampleSwapLock.h"
#include "engine/filter/FilterStage.h"
#include "engine/layer/LayerEngine.h"
#include "engine/modulation/ModulationEngine.h"
#include "engine/output/Compressor.h"
#include "engine/reverb/ReverbSection.h"
#include "engine/delay/StereoDelay.h"
#include "engine/sub/SubOscillator.h"
#include "platform/iplug/IByteChunk.h"
#include "platform/iplug/IPlug.h"
#include "storage/presets/PresetLibrary.h"
#include "storage/presets/PresetSaveQueue.h"
#include "storage/presets/ProjectLoadJob.h"
#include "storage/load/LoaderThreadSet.h"
#include "storage/load/PendingAudioLoad.h"
#include "storage/pitch/PitchTracker.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

class PluginControllers;

class TessaloomV2 final : public iplug::IPlug
{
public:
  // The controller code's view of the parameters, in normalised values. Any controller thread; absolute writes
  // set the parameter at once (the VST3 wrapper hands host notifications raised off the UI thread to it).
  class ParamAccessBridge final : public TessaloomControllerAdapter::PluginParamAccess
  {
  public:
    explicit ParamAccessBridge(TessaloomV2& plug) : mPlug(plug) {}
    float getNormalized(int index) const override;
    void setNormalized(int index, float value) override;
    bool isBipolar(int index) const override;
    int currentLayer() const override;
    void selectLayer(int layer) override;
    float playheadPosition(int layer) const override;
    void nudgeRelative(int index, int delta) override;
    // UI thread: true once after any absolute write, when the editor should refresh its controls.
    bool TakeRefresh() { return mRefresh.exchange(0, std::memory_order_acq_rel) != 0; }

  private:
    TessaloomV2& mPlug;
    std::atomic<uint8_t> mRefresh{0};
  };

  // The thread that creates the instance, inside the process-wide creation lock (MakePlug, VST3 entry).
  explicit TessaloomV2(const iplug::InstanceInfo& info);
  // The thread that destroys the instance; never a worker thread of the plug-in.
  ~TessaloomV2() override;

  // UI thread: after the framework resized the window, the editor root follows it.
  void OnParentWindowResize(int width, int height) override;
  // The thread that restored the state: the standalone program's first restore selects layer 1.
  void OnRestoreState() override;
  // UI thread, while the window draws.
  void DrawEditorBackground(visage::Canvas& canvas) override;

  // Audio thread.
  void ProcessBlock(iplug::sample** inputs, iplug::sample** outputs, int nFrames) override;
  void ProcessMidiMsg(const iplug::IMidiMsg& msg) override;
  // UI thread, every 20 ms.
  void OnIdle() override;

  // Any thread: a relative controller move, queued for the idle tick.
  void nudgeRelativeImpl(int index, int delta);
  // The controller objects; null only while the plug-in is being built or destroyed.
  PluginControllers* Controllers() const { return mControllers.get(); }
  ParamAccessBridge& ParamBridge() { return mParamBridge; }

  // The folder of the controller configuration store, decided at construction: none without XDG_CONFIG_HOME
  // and HOME, and then the controller configuration is never read or saved.
  const std::optional<std::filesystem::path>& ControllerConfigFolder() const { return mControllerConfigFolder; }

  // Any thread that changes Delay L, Delay R or Delay Sync, and the audio block when the tempo moves while the
  // delay is synchronised: hands the delay its two times in milliseconds (the delay converts at its own rate).
  void UpdateDelayTimes();
  const StereoDelay& Delay() const { return mDelay; }
  const LayerEngine& Engine() const { return mEngine; }

  // Any thread that saves (the UI thread, or a save dialog's thread): serialises the state here and queues it
  // for the save thread under path, with the preset extension added when it lacks it. True when queued.
  bool SavePresetFile(const std::string& path);
  // UI thread, idle tick: moves the dirty flag into the preset list's modified flag and applies finished saves.
  void DrainPresetSaveResults();
  // The caller's thread: loads a preset file. With no editor open it is read and applied at once.
  bool LoadPresetFile(const std::string& path);
  // The caller's thread: reads and applies path now. False, with the state untouched, when the file cannot be
  // read; false also when the state rejects the chunk.
  bool LoadPresetFileNow(const std::string& path);
  // UI thread (idle tick, for a finished project load) or LoadPresetFileNow's thread: applies a read preset.
  // Success selects the loaded file's entry and clears modified; a failure keeps the selection and the modified
  // flag and returns false.
  bool ApplyLoadedPreset(const Tessaloom::ProjectLoadResult& result);
  PresetLibrary& Presets() { return mPresetLibrary; }
  using PendingAudioLoad = Tessaloom::PendingAudioLoad;
  // The project mailbox's slot: the state chunk read from a file, empty when reading failed.
  struct PendingProjectLoad
  {
    std::shared_ptr<iplug::IByteChunk> chunk;
    bool ready = false;
  };

  // The UI thread or the open-audio dialog's thread: loads the file into the edited layer on a loader thread.
  // True when the loader started; the result reaches the layer through ApplyFinishedLoads and the audio block.
  bool LoadAudioFile(const std::string& path, bool audition);
  // UI thread, every idle tick: frees audio the audio thread handed back, finishes the bookkeeping of installed
  // loads and publishes the next finished load of each layer to the audio thread.
  void ApplyFinishedLoads();
  // UI thread: returns the playback controls to a neutral state after an auditioned load.
  void ResetLayerAfterLoad();
  // UI thread: the layer's Loop off, LoopIn 0 and LoopOut 1.
  void ResetLoopRegion(int layer);
  // UI thread (the idle tick for a raised pitch request, a state restore): hands a copy of the layer's audio to the
  // pitch-tracking thread, or installs an empty analysis at once for an empty buffer. A thread that cannot start
  // is logged, never thrown.
  void StartPitchTracking(int layer);
  // Any thread: a load of the layer is under way (requested, or finished and not yet handed back).
  bool LayerLoading(int layer);
  const Tessaloom::AudioMailbox& AudioMailbox() const { return *mAudioMailbox; }
  uint64_t AnalysisGeneration(int layer) const { return mAnalysisGeneration[size_t(layer & 1)].load(); }
  const std::string& LayerSamplePath(int layer) const { return mLayerSamplePaths[size_t(layer & 1)]; }
  const std::string& DisplayedFileName() const { return mDisplayedFileName; }

  // Behind the editor's frames, outside the area they cover.
  static constexpr uint32_t kEditorBackgroundColor = 0xFF1A1C1E;

private:
  // Audio thread, first thing in a block: installs the layers' published loads when the swap lock is free.
  void SwapPendingAudio();
  // Audio thread, holding the swap lock exclusively: installs one record when its ticket is current.
  void ApplyPendingAudio(int layer, PendingAudioLoad& record);
  // Pitch-tracking thread: installs a finished analysis while its stamp is still the layer's newest.
  bool InstallTrackedPitch(int layer, uint64_t stamp, const PitchAnalysis& analysis);

  // First, so the list is scanned before anything else is built and the save thread outlives every caller.
  PresetLibrary mPresetLibrary;
  Tessaloom::Persistence::PresetSaveQueue mPresetSaveQueue;
  // The editor root (mEditor) and its bookkeeping join with the editor.
  double mSessionSampleRate = 44100.;
  std::string mDisplayedFileName;
  std::array<std::string, 2> mLayerSamplePaths;
  // The layers' sample selections join with the samples subsystem.
  std::atomic<uint64_t> mStateRevision{0};
  std::atomic<bool> mStateDirty{false};
  std::atomic<uint64_t> mPresetRevision{0};
  // The two layers, their sample buffers, the voice mode and the edited layer.
  LayerEngine mEngine;
  SubOscillator mSubOscillator;
  float mSubNote = 60.f;
  // Both channels of the master filter; a model change is a request the audio block takes.
  FilterStage mMasterFilter{FilterStageKind::Master};
  std::atomic<bool> mVoicesOffRequest{false};
  // Shared with detached dialog threads, which test it before they touch the plug-in. Atomic, because the
  // destructor clears it while such a thread may read it.
  std::shared_ptr<std::atomic<bool>> mAliveToken = std::make_shared<std::atomic<bool>>(true);
  Compressor mCompressor;
  // The voice-interaction state and rings, and the macro state join here.
  StereoDelay mDelay;
  ReverbSection mReverb;
  ModulationEngine mModulation;
  // The audio block's work buffers join here.
  std::atomic<bool> mDelayLinkLR{true};
  std::atomic<bool> mDelaySync{false};
  std::atomic<float> mTempo{120.f};
  // The transport clock joins here.
  std::atomic<bool> mRecordStartRequest{false};
  std::atomic<bool> mRateChangeNotice{false};
  std::atomic<bool> mInputChangedNotice{false};
  std::array<std::atomic<int64_t>, 2> mLiveLengthFrames{};
  std::array<std::atomic<bool>, 2> mClearLayerRequest{};
  std::atomic<bool> mTransportResetRequest{false};
  int mLastNote = -1;
  // The controller-side members (parameter bridge, feedback slots, arc observer, pedal listener, OXI state)
  // join with the controller subsystem.
  bool mInitialVoiceSelected = false;
  bool mRestoringState = false;
  std::optional<std::filesystem::path> mControllerConfigFolder;
  std::array<float, 2> mOutputLevelDb{-60.f, -60.f};
  std::atomic<float> mPendingCutoffNorm{-1.f};
  std::atomic<float> mPendingPositionNorm{-1.f};
  ParamChangeRing mParamRing;
  // After the ring, which relative moves feed; the controllers go first on destruction, before the bridge.
  ParamAccessBridge mParamBridge{*this};
  std::unique_ptr<PluginControllers> mControllers;
  SampleSwapLock mSampleLock;
  std::shared_ptr<Tessaloom::AudioMailbox> mAudioMailbox = Tessaloom::MakeLoadMailbox<PendingAudioLoad, 2>();
  std::shared_ptr<Tessaloom::LoadMailbox<PendingProjectLoad, 1>> mProjectMailbox =
    Tessaloom::MakeLoadMailbox<PendingProjectLoad, 1>();
  std::array<Tessaloom::AudioHandoff, 2> mAudioHandoff;
  std::array<std::atomic<uint64_t>, 2> mAnalysisGeneration{};
  std::array<std::atomic<bool>, 2> mPitchRequest{};
  // Declared after everything its threads touch, so that members still exist while the destructor stops them.
  Tessaloom::LoaderThreadSet mLoaders;
  PitchTracker mPitchTracker{[this](int layer, uint64_t stamp) { return mAnalysisGeneration[size_t(layer)].load() == stamp; },
                             [this](int layer, uint64_t stamp, const PitchAnalysis& analysis) {
                               return InstallTrackedPitch(layer, stamp, analysis);
                             }};
  // The pedal button queue joins here.
};
