// The plug-in class: one object in the standalone program, one per host instance of either module.
#pragma once

#include "core/EParams.h"
#include "core/ParamChangeRing.h"
#include "core/PluginConfig.h"
#include "core/SampleSwapLock.h"
#include "engine/filter/FilterStage.h"
#include "engine/layer/LayerEngine.h"
#include "engine/reverb/ReverbSection.h"
#include "engine/delay/StereoDelay.h"
#include "engine/sub/SubOscillator.h"
#include "platform/iplug/IPlug.h"
#include "storage/presets/PresetLibrary.h"
#include "storage/presets/PresetSaveQueue.h"
#include "storage/presets/ProjectLoadJob.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

class TessaloomV2 final : public iplug::IPlug
{
public:
  // The thread that creates the instance, inside the process-wide creation lock (MakePlug, VST3 entry).
  explicit TessaloomV2(const iplug::InstanceInfo& info);
  // The thread that destroys the instance; never a worker thread of the plug-in.
  ~TessaloomV2() override;

  // UI thread, every 20 ms.
  void OnIdle() override;
  // UI thread: after the framework resized the window, the editor root follows it.
  void OnParentWindowResize(int width, int height) override;
  // The thread that restored the state: the standalone program's first restore selects layer 1.
  void OnRestoreState() override;
  // UI thread, while the window draws.
  void DrawEditorBackground(visage::Canvas& canvas) override;

  // Audio thread.
  void ProcessBlock(iplug::sample** inputs, iplug::sample** outputs, int nFrames) override;
  void ProcessMidiMsg(const iplug::IMidiMsg& msg) override;

  // The folder of the controller configuration store, decided at construction: none without XDG_CONFIG_HOME
  // and HOME, and then the controller configuration is never read or saved.
  const std::optional<std::filesystem::path>& ControllerConfigFolder() const { return mControllerConfigFolder; }

  // Any thread that changes Delay L, Delay R or Delay Sync, and the audio block when the tempo moves while the
  // delay is synchronised: hands the delay its two times in milliseconds (the delay converts at its own rate).
  void UpdateDelayTimes();
  // UI thread, every idle tick, before the editor is fed: when Delay Sync has been switched off since the last
  // tick, writes the synced division's time at the current tempo into Delay L and Delay R (one host gesture
  // each), so the delay keeps its time whether or not an editor is open. Restored states are taken as they are.
  void FollowDelaySync();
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

  // Behind the editor's frames, outside the area they cover.
  static constexpr uint32_t kEditorBackgroundColor = 0xFF1A1C1E;

private:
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
  // The compressor, the voice-interaction state and rings, and the macro state join here.
  StereoDelay mDelay;
  ReverbSection mReverb;
  // The modulation engine and the audio block's work buffers join here.
  std::atomic<bool> mDelayLinkLR{true};
  std::atomic<bool> mDelaySync{false};
  // Delay Sync as the idle tick last saw it; a restore (on the host's thread) resets it to the restored value.
  std::atomic<bool> mDelaySyncSeen{false};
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
  // Loader threads join here.
  SampleSwapLock mSampleLock;
  // Pending audio records and the audio mailbox join here.
  std::array<std::atomic<uint64_t>, 2> mAnalysisGeneration{};
  std::array<std::atomic<bool>, 2> mPitchRequest{};
  // The pitch-tracking thread, the project mailbox and the pedal button queue join here.
};
