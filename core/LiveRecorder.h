// Live recording into the layers' buffers: the toggle, the loop length rule, the parameter side and the audio
// block's per-block driving of takes and loops.
//
// Atomics: the start request (raised by the routing of Input and the toggle on any thread, taken by the audio block),
// Input's value as last routed (written by that routing and by whoever sets Input back to File, on any thread),
// the two notices (raised by the audio block or the sample-rate preparation, taken by the idle tick) and each
// layer's loop length in frames (written by the routing of the live length parameters, read by the audio block).
// Everything else that a take changes belongs to the buffers, under the shared side of the sample swap lock.
#pragma once

#include "core/LayerPitch.h"
#include "core/ParamWriter.h"
#include "core/SampleSwapLock.h"
#include "engine/layer/LayerEngine.h"
#include "platform/iplug/IPlug.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <utility>

class PresetService;

class LiveRecorder
{
public:
  // reachMemory: called on the audio thread when a take or loop reaches for frames not committed yet, with true
  // where no block has a deadline and the memory should be committed on this thread (see
  // SampleSlots::CommitForAudioBlock): it neither allocates nor waits on a lock.
  LiveRecorder(iplug::IPlug& plug, LayerEngine& engine, SampleSwapLock& sampleLock, LayerPitch& pitch,
               PresetService& presets, std::function<void(bool)> reachMemory)
    : mPlug(plug),
      mEngine(engine),
      mSampleLock(sampleLock),
      mPitch(pitch),
      mPresets(presets),
      mReachMemory(std::move(reachMemory))
  {
  }

  // The audio block, or the UI thread standing in for it: starts a take or loop on the layer (selecting it, Input
  // to Live, Play on, each through the caller's writer), or asks the audio thread to stop the one that records
  // into the layer's buffer.
  void ToggleLiveRecording(int layer, ParamWriter& writer);
  // Any thread that may read parameters: the loop length in frames that the layer's live length parameters ask
  // for at the current sample rate (Auto, Quantized to the BPM parameter, or Absolute seconds), and in seconds.
  uint64_t LiveRecordLengthFrames(int layer) const;
  double LiveRecordLengthSeconds(int layer) const;
  // The parameter routing's part for live recording (the live length parameters and Live FB), on the thread that
  // changed the parameter; what touches a running loop becomes a request for the audio thread. True when the loop
  // length rose, so a loop reaches further.
  bool OnLiveRecordingParamChange(int paramIdx);
  // Any thread: Input is on Live Continuous (a loop starts, or restarts when it stopped, in the edited layer's buffer
  // at the next block).
  bool InputLoops() const;

  // Audio thread, in the audio block. Right after the sample-buffer hand-over: ends the takes whose stop the
  // toggle asked for. With the voices-off request: ends every take. After the input is converted to float:
  // applies loop requests, starts, records and stops the edited layer's take for these frames.
  void TakeRecordStopRequests();
  void EndRecordingsForVoicesOff();
  void RecordLiveInput(const float* inputL, const float* inputR, int nFrames);

  // Any thread, as Input is routed: true when mode is a live mode and Input last had another value (as routed
  // before, or File as the plug-in set it back itself), so the take starts. A host that sends the value Input
  // already has (automation resent, a restore's flush of every value) starts none and keeps the take it recorded.
  bool NoteInputMode(int mode);
  // Any thread: the next block starts a take (Input switched to a live mode), or no take starts (Input set back
  // to File, audio installed over the edited layer).
  void RequestStart() { mStartRequest.store(true, std::memory_order_release); }
  void CancelStart();
  bool RecordStartRequested() const { return mStartRequest.load(std::memory_order_relaxed); }
  // The sample-rate preparation: the rate changed under a take; the idle tick tells the editor.
  void NoteRateChange() { mRateChangeNotice.store(true); }
  bool RateChangeNoticed() const { return mRateChangeNotice.load(std::memory_order_relaxed); }
  // UI thread, idle tick: whether Input went back to File and whether the rate changed, each once.
  bool TakeInputChangedNotice() { return mInputChangedNotice.exchange(false); }
  bool TakeRateChangeNotice() { return mRateChangeNotice.exchange(false); }

private:
  // Audio thread: the buffer of a layer by the "V2 Buffer" choice, the rate check that refuses a start over audio
  // of another rate, a loop start, and Input back to File with the editor told.
  SampleBuffer& LayerBuffer(int layer) { return *mEngine.EffectiveBuffer(layer); }
  bool CheckLayerSampleRate(int layer);
  void StartLiveLoop(int layer, SampleBuffer& buffer);
  void SetInputToFile();
  // Audio thread, once per slice: whether the blocks come faster than real time, at least twice as fast over the
  // last quarter of a second of audio (a host rendering back to back: no block has a deadline).
  void NotePace(int nFrames);

  iplug::IPlug& mPlug;
  LayerEngine& mEngine;
  SampleSwapLock& mSampleLock;
  LayerPitch& mPitch;
  PresetService& mPresets;
  const std::function<void(bool)> mReachMemory;
  std::atomic<bool> mStartRequest{false};
  // Input's value as the routing last saw it, or File once the plug-in set it back (see NoteInputMode).
  std::atomic<int> mInputMode{0};
  std::atomic<bool> mRateChangeNotice{false};
  std::atomic<bool> mInputChangedNotice{false};
  std::array<std::atomic<int64_t>, 2> mLiveLengthFrames{};
  // Whether the previous block saw Input on a live mode (the audio thread's own).
  bool mInputWasLive = false;
  // NotePace's window (the audio thread's own): frames since it began, when, and its last verdict.
  uint64_t mPaceFrames = 0;
  std::chrono::steady_clock::time_point mPaceStart{};
  bool mAheadOfRealTime = false;
};
