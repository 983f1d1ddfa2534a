// The plug-in class: one object in the standalone program, one per host instance of either module.
//
// Seams still open (each goes as its subsystem is wired): the editor root; the samples and presets subsystem
// (sample selections, preset library and save queue, load mailboxes, built-in presets); the controller subsystem;
// the compressor and voice interaction; the modulation engine and the audio block's work buffers; the transport
// clock; the loader and pitch-tracking threads; the audio and project mailboxes.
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
  const StereoDelay& Delay() const { return mDelay; }
  const LayerEngine& Engine() const { return mEngine; }

  // Behind the editor's frames, outside the area they cover.
  static constexpr uint32_t kEditorBackgroundColor = 0xFF1A1C1E;

private:
  double mSessionSampleRate = 44100.;
  std::string mDisplayedFileName;
  std::array<std::string, 2> mLayerSamplePaths;
  std::atomic<uint64_t> mStateRevision{0};
  std::atomic<bool> mStateDirty{false};
  std::atomic<uint64_t> mPresetRevision{0};
  uint64_t mLastSaveJob = 0;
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
  StereoDelay mDelay;
  ReverbSection mReverb;
  std::atomic<bool> mDelayLinkLR{true};
  std::atomic<bool> mDelaySync{false};
  std::atomic<float> mTempo{120.f};
  std::atomic<bool> mRecordStartRequest{false};
  std::atomic<bool> mRateChangeNotice{false};
  std::atomic<bool> mInputChangedNotice{false};
  std::array<std::atomic<int64_t>, 2> mLiveLengthFrames{};
  std::array<std::atomic<bool>, 2> mClearLayerRequest{};
  std::atomic<bool> mTransportResetRequest{false};
  int mLastNote = -1;
  bool mInitialVoiceSelected = false;
  bool mRestoringState = false;
  std::optional<std::filesystem::path> mControllerConfigFolder;
  std::array<float, 2> mOutputLevelDb{-60.f, -60.f};
  std::atomic<float> mPendingCutoffNorm{-1.f};
  std::atomic<float> mPendingPositionNorm{-1.f};
  ParamChangeRing mParamRing;
  SampleSwapLock mSampleLock;
  std::array<std::atomic<uint64_t>, 2> mAnalysisGeneration{};
  std::array<std::atomic<bool>, 2> mPitchRequest{};
};
