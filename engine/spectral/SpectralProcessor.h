// The spectral stage of a layer: STFT of the mid signal, spectral shaping, freeze, captures and their playback.
#pragma once

#include "engine/spectral/PublishedSpectrum.h"
#include "engine/spectral/SpectralPasses.h"

#include <array>
#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>

struct PFFFT_Setup;

// One polyphonic note that replays the captures at its own pitch.
struct SpectralNoteSlot
{
  enum Stage : uint8_t
  {
    kFree = 0,
    kAttack = 1,
    kHeld = 2,
    kRelease = 3
  };

  int32_t note = -1;
  float ratio = 1.0f;
  float level = 0.0f;
  float envelope = 0.0f;
  uint8_t stage = kFree;
  uint32_t stamp = 0;
  std::array<float, SpectralPasses::kBins> phase{};
};

class SpectralProcessor
{
public:
  static constexpr int kFftSize = 2048;
  static constexpr int kBins = SpectralPasses::kBins;
  static constexpr int kHop = 512;
  static constexpr int kInputRingSize = 2048;
  static constexpr int kOverlapRingSize = 4096;
  // Both ring sizes are powers of two: an index wraps by masking.
  static constexpr size_t kInputMask = kInputRingSize - 1;
  static constexpr size_t kOverlapMask = kOverlapRingSize - 1;
  static constexpr int kCaptureSlots = 8;
  static constexpr int kNoteSlots = 8;

  using Row = std::array<float, kBins>;

  // What the state chunk stores of one capture slot.
  struct CaptureSlot
  {
    bool filled = false;
    Row magnitudes{};
    Row phases{};
    Row phaseAdvances{};
    float fundamentalHz = 0.0f;
  };

  // What the state chunk stores of the freeze snapshot.
  struct FreezeSnapshot
  {
    Row magnitudes{};
    Row phases{};
    Row phaseAdvance{};
    float dc = 0.0f;
    float nyquist = 0.0f;
  };

  // What a state restore puts into the stage: its captures, the held frame if there is one, and the on, freeze and
  // SAO values its parameters ask for.
  struct StoredState
  {
    std::array<CaptureSlot, kCaptureSlots> captures{};
    bool hasSnapshot = false;
    FreezeSnapshot snapshot{};
    bool on = false;
    bool freeze = false;
    bool sao = false;
  };

  // Allocates every array at its final size; no FFT setup until Prepare.
  SpectralProcessor();
  ~SpectralProcessor();
  SpectralProcessor(const SpectralProcessor&) = delete;
  SpectralProcessor& operator=(const SpectralProcessor&) = delete;

  // Sample-rate preparation (OnReset), before audio runs at that rate. Only the first call allocates (the FFT setup
  // and its aligned buffers, kept for later calls since the transform size never changes), so make it before audio
  // starts. Captures, freeze snapshot, note slots and parameters survive.
  void Prepare(float sampleRate);

  // Audio thread, once per block: serves the requests, then processes left and right in place. A negative or NaN
  // blend selects the FrzBlend value.
  void Process(float* left, float* right, int count, float blend);

  // Audio thread (or while audio is stopped): clears the running state, captures and snapshot before a restore.
  void Reset();

  // Audio thread (MIDI input inside the audio callback).
  void NoteOn(int note, float velocity, int rootNote);
  void NoteOff(int note);
  void StopVoices();

  // Audio thread, from Process; public so that the layer and tests can drive them directly.
  void AnalyseFrame();
  bool CaptureRow(int slot);
  void ClearCaptures();

  // Requests, from any thread; Process takes each once, in the block after it was posted. The freeze, capture,
  // clear and SAO requests wait while the stage is inactive (off, not vocoding, no cross-feed).
  void RequestOn(bool on) { mOnRequest.store(on ? 1 : 2, std::memory_order_release); }
  void RequestFreeze(bool freeze) { mFreezeRequest.store(freeze ? 1 : 2, std::memory_order_release); }
  void RequestCapture() { mCaptureRequests.fetch_add(1, std::memory_order_acq_rel); }
  void RequestClear() { mClearRequests.fetch_add(1, std::memory_order_acq_rel); }
  void RequestSao(bool on);
  // The parameter path's way to stop the note slots: served by the audio thread before its next note event or
  // block, so the slots only ever change on one thread.
  void RequestStopVoices() { mStopVoicesRequest.store(true, std::memory_order_release); }
  void SetNoteFollow(bool follow) { mNoteFollow.store(follow, std::memory_order_relaxed); }

  // Parameters, from any thread; each is limited to its range and read by the audio thread at its next block.
  void SetFormantShift(float semitones);
  void SetTilt(float tilt);
  void SetFreezeBlend(float blend);
  void SetCharacter(float character);
  void SetFocus(float focus);
  void SetFormantPitchBlend(float blend);
  void SetPartials(float partials);
  // The Fund value; the harmonic weighting uses it instead of the tracked fundamental while manual is on.
  void SetFundamental(float hz);
  void SetManualFundamental(bool manual) { mManualFundamental.store(manual, std::memory_order_relaxed); }
  void SetPeakLock(float peakLock);
  void SetScan(float scan);

  // Voice interaction, audio thread, every block: written straight into the block's settings, which the parameter
  // read at the next block keeps.
  void SetVocode(const SpectralPasses::VocodeSettings& settings);
  void SetCrossFeed(bool on) { mCrossFeed.store(on, std::memory_order_relaxed); }
  // Copies the other layer's latest magnitude frame and marks the modulator present.
  void SetModulatorFrame(const float* magnitudes);

  // Any thread.
  bool IsOn() const { return mOn; }
  // Audio thread: switched off, the stage still fades its wet signal out before the block passes untouched.
  bool FadingOut() const { return mFadeOutCounter < mFadeOutLength; }
  bool IsFrozen() const { return mFrozen; }
  // Frozen with a valid snapshot: the held frame that the editor shows and the state saves.
  bool HoldsFrame() const { return mFrozen && mSnapshotValid; }
  bool SaoState() const { return mSaoState; }

  // Audio-thread queries for the layer.
  int PendingOnRequest() const { return mOnRequest.load(std::memory_order_acquire); }
  float FreezeBlend() const { return mFreezeBlend.load(std::memory_order_relaxed); }
  float VocodeAmount() const { return mSettings.vocode.amount; }
  bool CrossFeed() const { return mCrossFeed.load(std::memory_order_relaxed); }
  bool NoteFollow() const { return mNoteFollow.load(std::memory_order_relaxed); }
  int NextCaptureSlot() const { return mNextCaptureSlot; }
  const SpectralNoteSlot& NoteSlot(int i) const
  {
    assert(i >= 0 && i < kNoteSlots);
    return mData->noteSlots[size_t(i)];
  }
  // The shaped magnitudes of the last frame, before vocoding: the other layer's vocoder modulator.
  const float* LatestMagnitudes() const { return mData->latest.data(); }

  // Editor reads, from any thread, without a lock.
  bool ReadLatestFrame(float* out) const { return mPublishedLatest.Read(out); }
  // The fundamental the tracker has locked on (Hz), or 0 while it knows none.
  float DetectedFundamental() const { return mDetectedFundamental.load(std::memory_order_relaxed); }
  bool ReadFrozenMagnitudes(float* out) const { return mPublishedFrozen.Read(out); }
  bool IsSlotFilled(int slot) const;

  // State save and restore, on the audio thread or while it is stopped. Restored values are made safe first:
  // non-finite magnitudes and phases become 0, magnitudes and the snapshot's DC and Nyquist are limited to
  // kMaxStoredMagnitude; finite phases and the slot fundamental are kept as stored (every use wraps or tests them).
  static constexpr float kMaxStoredMagnitude = 100.0f;
  bool GetCaptureSlot(int slot, CaptureSlot& out) const;
  void SetCaptureSlot(int slot, const CaptureSlot& in);
  // False unless frozen with a valid snapshot (only then is a snapshot saved).
  bool GetFreezeSnapshot(FreezeSnapshot& out) const;
  // Marks the snapshot valid and takes the pending freeze request as the frozen flag (1 holds it, 2 releases it),
  // so restore the SpecFreeze parameter first.
  void SetFreezeSnapshot(const FreezeSnapshot& in);

  // Off the audio thread while blocks run: the stage starts from `state` at the audio thread's next
  // ServeRestoreRequest, as Restore would; a newer call replaces one not yet served. Waits only while the audio
  // thread copies a staged state out.
  void RequestRestore(const StoredState& state);
  // Audio thread, first thing in each block.
  void ServeRestoreRequest();
  // While blocks are stopped: Reset, then the captures and the held frame (held when freeze is on), then on, freeze
  // (without a held frame) and SAO as requests for the next block. Drops a staged request.
  void Restore(const StoredState& state);
  // Off the audio thread: copies the state a request left for the next block, so a save made meanwhile holds it.
  bool PendingRestore(StoredState& out);

  // A save while blocks run reads the captures and the held frame through the audio thread, which writes them:
  // RequestCopy asks for them at its next ServeCopyRequest, and TakeCopy hands them over once served. CancelCopy
  // withdraws a request the audio thread has not taken; false means it has, and TakeCopy succeeds once its block
  // ends. Off the audio thread, one saver at a time.
  void RequestCopy();
  bool TakeCopy(StoredState& out);
  bool CancelCopy();
  // Audio thread, first thing in each block, after ServeRestoreRequest.
  void ServeCopyRequest();
  // The captures and the held frame as they stand (on, freeze and SAO are left alone): on the audio thread, or
  // while blocks are stopped.
  void CopyStored(StoredState& out) const;

private:
  struct Settings
  {
    float formantShift;
    float tilt;
    float freezeBlend;
    float character;
    float focus;
    float formantPitchBlend;
    float partials;
    float fundamental;
    bool manualFundamental;
    float peakLock;
    float scan;
    SpectralPasses::VocodeSettings vocode;
    bool noteFollow;
  };

  struct Data
  {
    Row blendA{}, blendB{};
    Row latest{}, modulator{}, vocoderGains{};
    std::array<Row, kCaptureSlots> captureMagnitudes{}, capturePhases{}, capturePhaseAdvances{};
    std::array<float, kCaptureSlots> slotFundamentals{};
    std::array<SpectralNoteSlot, kNoteSlots> noteSlots{};
    std::array<float, kInputRingSize> inputRing{};
    std::array<float, kOverlapRingSize> overlapRing{};
    Row frozenMagnitudes{}, snapshotPhases{};
    std::array<float, kFftSize> window{};
    Row real{}, imaginary{}, magnitude{}, phase{};
    Row phaseAdvance{}, frozenPhaseAdvance{}, runningPhase{}, previousPhase{};
    Row peakEnvelope{}, focusHold{};
    std::array<float, kFftSize> frame{};
  };

  Settings ReadSettings() const;
  void ServeStopRequest();
  // The freeze, capture, clear and SAO requests, once per block while the stage is active.
  void ServeRequests();
  void RestartStream();
  float WetLevel(float g, bool analyseOnly) const;
  void ProcessFrame(float g);
  // Steps of a frame, in the order ProcessFrame takes them.
  void ReadSource();
  void HoldFocus();
  void TrackPhaseAdvance(bool notesDrive);
  void UpdatePeakEnvelope();
  void MorphTowardFreeze(float g);
  void Transpose();
  void Synthesise();
  bool AnyNoteSounding() const;
  // The DC bin's signed value from bin 0's magnitude and phase, after a pass changed them.
  void UpdateDcFromBinZero();
  void AnalyseInput(Row& magnitude, Row& phase, float& dc, float& nyquist);
  void ForwardFft(const float* frame);
  void InverseFft(float* out);
  void AddToOverlapRing(const float* frame, float gain);
  void PeakNormalise(float* spectrum);
  void HarmonicWeight(float* magnitude);
  void UpdateFundamental();
  void CapturePlaybackStep();
  void PhaseVocoderShift();
  static float NoteRatio(const SpectralNoteSlot& slot, float playbackFundamental);
  static void StartNotePhases(SpectralNoteSlot& slot, const Row& capturePhases, float ratio);
  void SilenceHistory();
  int ListFilledSlots(std::array<int, kCaptureSlots>& list) const;

  std::unique_ptr<Data> mData;
  Settings mSettings{};

  float mSampleRate = 48000.0f;
  // Written by the audio thread only; atomic so that the editor and the layer may ask from any thread.
  std::atomic<bool> mOn{false};
  std::atomic<bool> mFrozen{false};
  std::atomic<bool> mSnapshotValid{false};
  std::atomic<bool> mSaoState{false};
  float mFundamentalInUse = 110.0f;
  float mTrackedFundamental = 110.0f;
  float mTrackingConfidence = 0.0f;
  bool mFundamentalLocked = false;
  bool mModulatorPresent = false;
  bool mVocoderGainsPrimed = false;
  float mPlaybackFundamental = 0.0f;
  int mNextCaptureSlot = 0;
  float mCaptureReferenceLevel = 0.0f;
  uint32_t mNoteStampCounter = 0;
  float mSnapshotDc = 0.0f;
  float mSnapshotNyquist = 0.0f;
  float mDc = 0.0f;
  float mNyquist = 0.0f;
  size_t mRingWriteIndex = 0;
  size_t mOverlapReadIndex = 0;
  size_t mHopCounter = 0;
  size_t mRampCounter = 0;
  // The fade from the wet level at the switch-off (mFadeOutFrom) to what the stage does next; complete when the
  // counter reaches the length.
  size_t mFadeOutLength = 480;
  size_t mFadeOutCounter = 480;
  float mFadeOutFrom = 0.0f;
  // The wet level of the last sample processed.
  float mLastLevel = 0.0f;
  bool mHavePreviousPhase = false;

  // Parameters written by the parameter path and modulation, read at the start of each block.
  std::atomic<float> mFormantShift{0.0f};
  std::atomic<float> mTilt{0.0f};
  std::atomic<float> mFreezeBlend{0.5f};
  std::atomic<float> mCharacter{0.45f};
  std::atomic<float> mFocus{0.0f};
  std::atomic<float> mFormantPitchBlend{1.0f};
  std::atomic<float> mPartials{0.0f};
  std::atomic<float> mFundamentalParam{110.0f};
  // mTrackedFundamental once locked, else 0: the display's copy, written by the audio thread.
  std::atomic<float> mDetectedFundamental{0.0f};
  std::atomic<bool> mManualFundamental{false};
  std::atomic<float> mPeakLock{0.0f};
  std::atomic<float> mScan{0.0f};
  std::atomic<bool> mCrossFeed{false};
  std::atomic<bool> mNoteFollow{false};

  // Request words.
  std::atomic<int32_t> mOnRequest{0};
  std::atomic<int32_t> mFreezeRequest{0};
  std::atomic<int32_t> mCaptureRequests{0};
  std::atomic<int32_t> mClearRequests{0};
  std::atomic<bool> mRequestedSao{false};
  std::atomic<bool> mSaoChanged{false};
  std::atomic<bool> mStopVoicesRequest{false};

  // A restore staged for the audio thread, and who holds it: kStagedEmpty, kStagedBusy (being written, copied or
  // applied) or kStagedReady.
  enum : int32_t
  {
    kStagedEmpty,
    kStagedBusy,
    kStagedReady
  };
  std::unique_ptr<StoredState> mStagedRestore;
  std::atomic<int32_t> mStagedWord{kStagedEmpty};
  // Off the audio thread: takes the staged word (waiting while another thread holds it) and returns what it was;
  // with readyOnly, leaves an empty one alone.
  int32_t HoldStaged(bool readyOnly);
  void ApplyRestore(const StoredState& state);

  // A save's copy and its stage: kCopyIdle, kCopyRequested, kCopyBusy (the audio thread is copying) or kCopyServed.
  enum : int32_t
  {
    kCopyIdle,
    kCopyRequested,
    kCopyBusy,
    kCopyServed
  };
  std::unique_ptr<StoredState> mServedCopy;
  std::atomic<int32_t> mCopyWord{kCopyIdle};

  std::array<std::atomic<bool>, kCaptureSlots> mSlotFilled{};
  PublishedSpectrum mPublishedLatest;
  PublishedSpectrum mPublishedFrozen;

  PFFFT_Setup* mFftSetup = nullptr;
  float* mFftWork = nullptr;
  float* mFftBuffer = nullptr;
};
