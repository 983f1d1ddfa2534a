// The granular sound source of a layer: a fixed grain pool fed by up to three read heads, its envelopes and filter.
#pragma once

#include "engine/dsp/Envelope.h"
#include "engine/dsp/MaxBlockFrames.h"
#include "engine/filter/FilterStage.h"
#include "engine/grain/Grain.h"
#include "engine/grain/GrainReads.h"
#include "engine/grain/GrainVoiceSettings.h"
#include "engine/grain/GrainWindows.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>

class SampleBuffer;
struct PitchAnalysis;

inline constexpr int32_t kGrainPoolSize = 64;
inline constexpr uint64_t kInstrumentGrainPoolSize = 16;

enum ETriggerMode : int32_t
{
  kTriggerFree = 0,
  kTriggerClock,
  kTriggerEuclidean,
};

enum ERatioMode : int32_t
{
  kRatioFree = 0,
  kRatioDensitySize,
  kRatioConstOverlap,
};

enum ENoteMode : int32_t
{
  kNoteModeOff = 0,
  kNoteModeHold,
  kNoteModeSustain,
};

// A Euclidean rhythm over up to kMaxEuclidSteps steps: 1 = hit.
using EuclidPattern = std::array<uint8_t, kMaxEuclidSteps>;
// The pattern of the settings' steps, fills and rotation, and the number of steps it repeats over.
EuclidPattern MakeEuclidPattern(const GrainVoiceSettings& s);
int32_t EuclidPatternSteps(const GrainVoiceSettings& s);

// One grain as the editor draws it (seven 32-bit values).
struct GrainDisplayInfo
{
  float centre = 0.0f;  // position / buffer frames
  float phase = 0.0f;
  float window = 0.0f;
  float pan = 0.0f;
  float increment = 0.0f;
  float length = 0.0f;  // grain length / buffer frames
  int32_t head = 0;
};

// Threads: Render and SpawnGrain run on the audio thread. Prepare runs during sample-rate preparation, while the
// audio thread does not render this voice. The sound settings (the inherited GrainVoiceRequests) are requests that
// any thread may write, directly or through the setters; Render takes them as one sanitised snapshot per block.
// The private fields are the voice's running state, owned by the audio thread (and by the layer that drives the
// voice there); the clear request and pending triggers are atomic, and so are the head positions, which the editor
// reads.
class GrainVoice : public GrainVoiceRequests
{
public:
  GrainVoice();
  GrainVoice(const GrainVoice&) = delete;
  GrainVoice& operator=(const GrainVoice&) = delete;

  // Sample-rate preparation (not the audio thread): clears grains, counters, envelopes and the filter.
  // The setters below ignore a value that is not finite; Render's snapshot guards every setting against one as
  // well. SetGate, SetPitch, the position and loop setters and SetHeadCount also move the running state (play and
  // head positions, glide), so they run on the audio thread, where the layer applies them; the other setters may
  // run on any thread.
  void Prepare(float mSampleRate);

  // Note handling, layer and audio block. On: the envelopes restart from 0 and the first free-running grain starts
  // on the next sample. Off: the envelopes release and the grains fade out over 5 ms, then end; on an instrument
  // voice or a held one they ring out instead (and new ones start) through the release.
  void SetGate(bool on);
  // Clamps to -24..24, snaps by the pitch mode and sets the glide target; returns the ratio.
  float SetPitch(float semitones);
  void SetPosition(float x);
  // Moves head 0 by delta (clamped to 0..1) and the other heads by the same distance, wrapped into the loop.
  void MovePosition(float delta);
  // Moves every head by delta, wrapped into the loop (or 0..1) as playing wraps them, so that a shift and the
  // opposite shift put each head back where it stood.
  void ShiftPosition(float delta);
  void SetLoopEnabled(bool enabled);
  void SetLoopIn(float x);
  void SetLoopOut(float x);
  float WrapToLoop(float x) const;
  // WrapToLoop with the loop given: wrapped into in..out when looped, else into 0..1.
  static float WrapPosition(float x, bool looped, float in, float out);
  static float WrapToRange(float x, float lo, float hi);
  // Heads 1 and 2 only; other indices are ignored.
  void SetHeadSize(int32_t head, float seconds);
  void SetHeadSpeed(int32_t head, float speed);
  void SetHeadPitch(int32_t head, float semitones);
  // 1..3 heads; new heads start at head 0's position; sets headGain.
  void SetHeadCount(int32_t count);
  void SetMorph(float amount);
  void SetMorphRate(float hz);

  // Filter: a model change is served at the next block; cutoff, resonance and drive are recorded for it.
  void RebuildFilter();
  void UpdateFilter();
  void SetFilterResonance(float resonance);

  // Audio thread: renders min(frames, kMaxBlockFrames) samples into both outputs, overwriting them.
  void Render(float* outL, float* outR, size_t frames);

  // Audio thread (Render also rebuilds it from each block's settings): the Euclid pattern of the requested steps,
  // fills and rotation.
  void UpdateEuclidPattern();
  // Any thread: the head-0 grain size and the ratio lock by the requested settings.
  float EffectiveGrainSize() const;
  void ApplyRatioLock(float* densityInOut, float* sizeInOut) const;
  // Audio thread, from the scheduling step only.
  void SpawnGrain(int32_t head, float lateness, float speed, float scanRate);

  // Audio thread (the plug-in publishes the records to the editor): up to max records of the active grains; 0
  // without a buffer or frames.
  int CollectGrainDisplay(GrainDisplayInfo* out, int max) const;

  // True while the voice has anything left to play: the test by which Render skips it.
  bool IsSounding() const;

  // Any thread, while no voice renders: whether the grain loop may take its AVX2 form on a processor that has it
  // (it may unless told otherwise). Both forms give the same samples.
  static void AllowWideLanes(bool allow);

  // The sample the voice reads (null: silent); set on the audio thread.
  void SetBuffer(SampleBuffer* buffer) { mBuffer = buffer; }
  SampleBuffer* Buffer() const { return mBuffer; }
  // Audio thread: the sub oscillator's samples for the next Render, added to the grains before the voice's level
  // and filter; dropped after that Render.
  void SetSubInput(const float* samples, uint64_t length)
  {
    mSubInput = samples;
    mSubInputLength = length;
  }
  // Audio thread: where the tempo grid of density sync stands at the next block's start.
  void SetBlockClock(double beat, double beatsPerSample)
  {
    mBlockBeat = beat;
    mBeatsPerSample = beatsPerSample;
  }

  bool Gate() const { return mGate; }
  // Held (the layer's hold): the grains ring out and new ones start through the release, as on an instrument voice.
  void SetHold(bool held) { mVoiceHold = held; }
  bool Held() const { return mVoiceHold; }
  // The layer's polyphony: the grains a voice may hold, and whether it plays notes (its grains ring out through the
  // release, and in the Euclidean mode its layer's pattern decides which notes trigger it).
  void SetRole(uint64_t poolSize, bool instrument)
  {
    mPoolSize = poolSize;
    mInstrumentVoice = instrument;
  }
  uint64_t PoolSize() const { return mPoolSize; }
  bool IsInstrumentVoice() const { return mInstrumentVoice; }
  // Any thread: external triggers for the clocked modes, taken by the next block. In the Euclidean mode each steps
  // the voice's own pattern, except on an instrument voice, where each is a hit of its layer's pattern.
  void QueueTriggers(int32_t count) { mPendingTriggers.fetch_add(count, std::memory_order_acq_rel); }
  int32_t PendingTriggers() const { return mPendingTriggers.load(std::memory_order_relaxed); }
  // Any thread: the next block starts with no grains.
  void RequestClear() { mClearRequest.store(true, std::memory_order_release); }
  // Audio thread: the filter model served at the next block.
  void RequestFilterModel(int32_t model) { mPendingFilterModel = model; }

  // The running-state setters from here on take their values as they stand; Render repairs one that is not finite.
  // Head 0's play position.
  float Position() const { return mPosition; }
  // Any thread: a head's position slot (heads 1 and 2 move; the editor reads them).
  float HeadPosition(int32_t head) const
  {
    return mHeadPosition[static_cast<size_t>(head)].load(std::memory_order_relaxed);
  }
  // Puts one head at x as it stands (no clamp, no wrap; head 0 moves alone).
  void SeekHead(int32_t head, float x);
  float PitchRatio() const { return mPitchRatio; }
  // The pitch ratio without the scale snap of SetPitch: it becomes the glide target, and the current ratio too when
  // atOnce.
  void SetPitchRatio(float ratio, bool atOnce);
  // A note's distance from the root in semitones: it becomes the bend's glide target, and the current bend too when
  // atOnce.
  void SetNoteOffset(float semitones, bool atOnce);
  // The window morph in use, for a morph that does not move (Render sets it while the morph rate runs).
  void SetCurrentMorph(float amount) { mEffectiveMorph = amount; }
  float CurrentMorph() const { return mEffectiveMorph; }
  void SetRootNote(float note) { mRootNote = note; }
  // The envelopes: their shape is set from outside; their running state is the voice's.
  Envelope& FilterEnvelope() { return mFilterEnvelope; }
  Envelope& SpareEnvelope() { return mSpareEnvelope; }
  Envelope& AmpEnvelope() { return mAmpEnvelope; }
  const Envelope& FilterEnvelope() const { return mFilterEnvelope; }
  const Envelope& SpareEnvelope() const { return mSpareEnvelope; }
  const Envelope& AmpEnvelope() const { return mAmpEnvelope; }
  // The grains that sounded in the last block's last sample.
  uint64_t ActiveGrains() const { return mActiveGrains; }

  // Audio thread: the settings of the block being rendered (or of the last one).
  const GrainVoiceSettings& BlockSettings() const { return mSettings; }

private:
  // Tests inspect the running state and inject faults into it.
  friend struct GrainVoiceTestAccess;

  // The voice's generator: one uniform draw in 0..1.
  float NextRandom();
  // With the loop on, head 0 wraps into it.
  void KeepPositionInLoop();

  // The voice's running state (see the thread notes at the top).
  float mSampleRate = 48000.0f;
  SampleBuffer* mBuffer = nullptr;
  const PitchAnalysis* mAnalysis = nullptr;
  float mPosition = 0.0f;
  float mPitchRatio = 1.0f;
  std::array<std::atomic<float>, kMaxReadHeads> mHeadPosition{};
  std::array<int32_t, kMaxReadHeads> mStaggerCountdown{-1, -1, -1};
  float mFilterWet = 0.0f;
  float mPitchProbabilityAccumulator = 0.0f;
  float mGlideTarget = 1.0f;
  float mGlideCurrent = 1.0f;
  float mScanPhase = 0.0f;
  bool mGate = false;
  float mSpawnCounter = 0.0f;
  // Set by gate on: the next block starts the first grain at once, at the interval of its own settings.
  bool mFirstGrainDue = false;
  // Samples left of the fade that ends the grains at gate off, and its length.
  int32_t mStopFadeRemaining = 0;
  int32_t mStopFadeLength = 1;
  // Density sync: the host's beat at the block start and the beats per sample.
  double mBlockBeat = 0.0;
  double mBeatsPerSample = 0.0;
  // Density sync: the last grid step that fired a grain or was passed while spawning was not allowed.
  int64_t mClockStep = 0;
  std::atomic<int32_t> mPendingTriggers{0};
  int32_t mPendingBurst = 0;
  float mBurstCounter = 0.0f;
  EuclidPattern mEuclidPattern{};
  int32_t mEuclidStep = 0;
  std::array<Grain, kGrainPoolSize> mGrains{};
  uint64_t mPoolSize = kGrainPoolSize;
  uint64_t mActiveGrains = 0;
  FilterStage mFilter{FilterStageKind::Voice};
  int32_t mPendingFilterModel = -1;
  std::atomic<bool> mClearRequest{false};
  Envelope mFilterEnvelope;
  Envelope mSpareEnvelope;
  Envelope mAmpEnvelope;
  float mNoteOffsetCurrent = 0.0f;
  float mNoteOffsetTarget = 0.0f;
  float mRootNote = 60.0f;  // recorded from its parameter; the layer plays notes by its own root
  bool mVoiceHold = false;
  bool mInstrumentVoice = false;
  const float* mSubInput = nullptr;
  uint64_t mSubInputLength = 0;
  uint32_t mRngState = 12345;
  float mEffectiveMorph = 0.0f;
  float mMorphPhase = 0.0f;

  static float EffectiveGrainSize(const GrainVoiceSettings& s);
  static void ApplyRatioLock(const GrainVoiceSettings& s, float* densityInOut, float* sizeInOut);

  GrainVoiceSettings mSettings;

  // What the scheduling step works with, fixed at the start of each block.
  struct BlockSchedule
  {
    float density = 20.0f;  // grains per second after sync, ratio lock and budget
    float size = 0.1f;  // head 0 grain size, seconds
    float interval = 2400.0f;  // samples between free-running triggers
    bool sync = false;  // tempo grid of density sync
    double period = 1.0;  // beats per grid step
    double beat = 0.0;  // the beat of the sample the scheduling step is on
    double beatsPerSample = 0.0;
    double onGrid = 0.0;  // how far short of a grid point a beat still counts as on it
    float speed = 0.0f;  // head 0 speed v
    float scanRate = 0.0f;  // r, 0 when the scan is off
    int32_t heads = 1;
  };

  BlockSchedule SetUpSchedule() const;

  // The render's steps: the block's requests, its set-up, the chunks (one form per trigger mode), and per chunk the
  // per-sample controls and the output stage.
  struct BlockMotion;
  struct BlockOutput;
  struct ChunkBuffers;

  // What the grain step reads of the block set-up.
  struct BlockView
  {
    uint64_t frameCount = 0;
    float frames = 0.0f;
    bool shaped = false;
    float tilt = 0.5f;
    float curve = 0.5f;
    float sides = 0.5f;
    const WindowTables* tables = nullptr;
    bool seam = false;
    size_t pool = 0;
    bool morphing = false;
    int32_t windowB = 0;
    bool plain = false;  // no seam and no window morph: a grain may take the short path
  };

  // A grain's window of the given shape at a phase, times its level; grainDecay is the grain's own.
  [[gnu::always_inline]] inline float Window(const BlockView& view, int32_t shape, float phase, float level,
                                             float grainDecay);

  // Samples per render chunk: what the grains render between two output passes.
  static constexpr size_t kRenderChunk = 256;
  void TakeBlockRequests();
  void EndBlock();
  BlockView SetUpView(size_t n);
  BlockMotion SetUpMotion(const BlockSchedule& block) const;
  BlockOutput SetUpOutput();
  template <int32_t Mode> void RenderChunks(const BlockView& view, BlockSchedule& block, BlockMotion& motion,
                                            const BlockOutput& output, float* outL, float* outR, size_t n);
  void StepControls(const BlockSchedule& block, BlockMotion& motion, ChunkBuffers& chunk, size_t j);
  // Returns whether the gate-off fade ended in the chunk.
  bool MixChunkOut(const BlockOutput& output, const ChunkBuffers& chunk, size_t c0, size_t m, float* outL, float* outR);
  // The chunk being rendered: its per-sample bend and morph, the grain sums, and how far the grains have got.
  struct GrainRun
  {
    const BlockView* view = nullptr;  // null outside Render: a grain start then flushes nothing
    const float* bend = nullptr;
    const float* morph = nullptr;
    float* sums = nullptr;  // left and right of each sample side by side
    size_t done = 0;  // samples of the chunk every grain has rendered
    size_t now = 0;  // the sample the scheduling step is on
    float maxBend = 0.0f;  // the largest bend of the chunk's samples up to now
  };
  // Renders every active grain up to (not including) sample `to` of the chunk, slot by slot.
  void FlushGrains(size_t to);
  // A plain grain inside its bounds from sample j on, until it leaves them, ends or reaches `to`; returns the
  // sample it stopped at (j itself when the grain needs the full step). The AVX2 form, for processors that have it,
  // gives the same values.
  size_t RunPlainGrain(size_t k, size_t j, size_t to);
  size_t RunPlainGrainAvx2(size_t k, size_t j, size_t to);
  // Their one body: groups of four samples on eight lanes when Wide, else on two vectors of four.
  template <bool Wide> size_t RunPlainGrainLanes(size_t k, size_t j, size_t to);
  struct PlainRun;
  // False when the grain in slot k cannot take the plain run.
  bool StartPlainRun(size_t k, PlainRun& run);
  void PrefetchPlainRun(const PlainRun& run, size_t j, size_t to) const;
  template <bool Wide> bool MixPlainFour(PlainRun& run, size_t j);
  void MixPlainOne(PlainRun& run, size_t j);
  // One sample of the grain in slot k, with its crossfades, loop wraps, sustain loop and held note.
  void StepGrain(size_t k, size_t j);

  void ClearGrains();
  void RecoverFromFault();
  void RepairState();
  // Density sync, at the block start: carries the clock on from the last block, or re-anchors it after a jump.
  void AlignClock(const BlockSchedule& block);
  // One sample of scheduling in the given trigger mode (any other value: the staggered heads only).
  template <int32_t Mode> void ScheduleSample(BlockSchedule& block);
  void CountDownStaggeredHeads(const BlockSchedule& block);
  // The clocked modes: the external triggers, the euclidean steps they advance, and the bursts they start.
  template <int32_t Mode> void TakeTriggers(const BlockSchedule& block);
  void SpawnBurst(const BlockSchedule& block, int32_t extra, int32_t pool);
  // Free running: on the tempo grid of density sync, or at the block's interval.
  void ScheduleOnGrid(BlockSchedule& block, bool spawnAllowed);
  void ScheduleByInterval(const BlockSchedule& block, bool spawnAllowed);
  void Trigger(const BlockSchedule& block, float lateness, float spacing);
  int32_t FindSlot() const;
  // A new grain's steps: where it starts in the buffer, its region, its pitch and direction, its level and pan.
  float GrainStartPosition(int32_t head, float late, float v, float r);
  void StartGrainRegion(Grain& g, float p, float grainSize);
  void StartGrainPlayback(Grain& g, int32_t head, float p, float grainSize);
  void StartGrainLevelAndPan(size_t slot, Grain& g, int32_t head);

  // The buffer as this block sees it; valid inside Render only.
  GrainSource mSource;
  bool mSourceReady = false;
  // Constant-power pan gains of each grain, fixed at its start.
  // On the heap and filled on first use, so a voice that never reads a window table commits none of it.
  std::unique_ptr<WindowCache> mWindowCache{new WindowCache};
  std::array<float, kGrainPoolSize> mPanLeft{};
  std::array<float, kGrainPoolSize> mPanRight{};
  std::array<float, kGrainPoolSize> mPhaseStep{};  // 1 / length
  // Integer read bounds of each slot and the region they were computed for.
  std::array<GrainBounds, kGrainPoolSize> mBounds{};
  std::array<float, kGrainPoolSize> mBoundsStart{};
  std::array<float, kGrainPoolSize> mBoundsEnd{};
  std::array<float, kGrainPoolSize> mInteriorFrom{};
  std::array<float, kGrainPoolSize> mInteriorTo{};
  GrainRun mRun;
  // Density sync: the beat the next block starts on when the transport runs on; NaN before the first synced block.
  double mClockNextBeat = std::numeric_limits<double>::quiet_NaN();
};
