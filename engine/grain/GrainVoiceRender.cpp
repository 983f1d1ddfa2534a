// The grain voice's render: block set-up, the per-sample steps, the grain step, and recovery from non-finite values.
#include "engine/grain/GrainVoice.h"

#include "engine/dsp/Clamps.h"
#include "engine/dsp/FastTanh.h"
#include "engine/grain/GrainPitch.h"
#include "engine/grain/GrainWindows.h"
#include "engine/sample/SampleReading.h"
#include "engine/sample/SustainLoop.h"
#include "storage/PitchAnalysis.h"
#include "storage/SampleBuffer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <numbers>

namespace
{
// Edge fade of a grain that is not looped: 5 ms of travel at its current rate.
constexpr float kEdgeFadeSeconds = 0.005f;

// The table read of an unshaped table window, as LookupWindowTable does it, inlined into the grain loop.
inline float TableWindow(const WindowTables& tables, int32_t shape, float phase)
{
  const auto& table = tables[static_cast<size_t>(shape >= 1 && shape < kNumWindowShapes ? shape : 0)];
  const float scaled = (phase >= 0.0f ? std::min(phase, 1.0f) : 0.0f) * 4095.0f;
  const auto i = static_cast<int32_t>(scaled);
  const float a = table[static_cast<size_t>(i)];
  const float b = i + 1 > kWindowTableSize - 1 ? a : table[static_cast<size_t>(i + 1)];
  return a + (scaled - static_cast<float>(i)) * (b - a);
}

// Vectors of two, four and eight floats; the compiler maps them onto whatever width the function is built for.
typedef float FloatLanes2 __attribute__((vector_size(8)));
typedef float FloatLanes4 __attribute__((vector_size(16)));
typedef float FloatLanes8 __attribute__((vector_size(32)));
typedef int32_t IntLanes4 __attribute__((vector_size(16)));

[[gnu::always_inline]] inline FloatLanes4 LoadLanes4(const float* p)
{
  FloatLanes4 v;
  __builtin_memcpy(&v, p, sizeof(v));
  return v;
}

[[gnu::always_inline]] inline FloatLanes2 LoadLanes2(const float* p)
{
  FloatLanes2 v;
  __builtin_memcpy(&v, p, sizeof(v));
  return v;
}

// Four samples of a grain added into their left and right sums (sums[2q], sums[2q + 1]): each sample's Catmull-Rom
// read of both channels at fraction t[q] between taps 1 and 2 of the four at l[q] and r[q], its mono value times
// halfWindow[q], panned. Every lane takes the operations of the single-sample read and mix in their order, so each
// sum is the very value those give.
[[gnu::always_inline]] inline void MixCatmullRomStereoFour(const float* const* l, const float* const* r, FloatLanes4 t,
                                                           FloatLanes4 halfWindow, float panLeft, float panRight,
                                                           float* sums)
{
  const FloatLanes4 l0 = LoadLanes4(l[0]), l1 = LoadLanes4(l[1]), l2 = LoadLanes4(l[2]), l3 = LoadLanes4(l[3]);
  const FloatLanes4 r0 = LoadLanes4(r[0]), r1 = LoadLanes4(r[1]), r2 = LoadLanes4(r[2]), r3 = LoadLanes4(r[3]);
  // Samples 0 and 2 in one half each, then 1 and 3; interleaved by channel within each half, then by sample.
  const FloatLanes8 left02 = __builtin_shufflevector(l0, l2, 0, 1, 2, 3, 4, 5, 6, 7);
  const FloatLanes8 right02 = __builtin_shufflevector(r0, r2, 0, 1, 2, 3, 4, 5, 6, 7);
  const FloatLanes8 left13 = __builtin_shufflevector(l1, l3, 0, 1, 2, 3, 4, 5, 6, 7);
  const FloatLanes8 right13 = __builtin_shufflevector(r1, r3, 0, 1, 2, 3, 4, 5, 6, 7);
  const FloatLanes8 lo02 = __builtin_shufflevector(left02, right02, 0, 8, 1, 9, 4, 12, 5, 13);
  const FloatLanes8 hi02 = __builtin_shufflevector(left02, right02, 2, 10, 3, 11, 6, 14, 7, 15);
  const FloatLanes8 lo13 = __builtin_shufflevector(left13, right13, 0, 8, 1, 9, 4, 12, 5, 13);
  const FloatLanes8 hi13 = __builtin_shufflevector(left13, right13, 2, 10, 3, 11, 6, 14, 7, 15);
  const FloatLanes8 a = __builtin_shufflevector(lo02, lo13, 0, 1, 8, 9, 4, 5, 12, 13);
  const FloatLanes8 b = __builtin_shufflevector(lo02, lo13, 2, 3, 10, 11, 6, 7, 14, 15);
  const FloatLanes8 c = __builtin_shufflevector(hi02, hi13, 0, 1, 8, 9, 4, 5, 12, 13);
  const FloatLanes8 d = __builtin_shufflevector(hi02, hi13, 2, 3, 10, 11, 6, 7, 14, 15);
  const FloatLanes8 tv = __builtin_shufflevector(t, t, 0, 0, 1, 1, 2, 2, 3, 3);
  const FloatLanes8 tt = tv * tv;
  const FloatLanes8 ttt = tt * tv;
  const FloatLanes8 linear = b + tv * 0.5f * (c - a);
  const FloatLanes8 square = a - 2.5f * b + 2.0f * c - 0.5f * d;
  const FloatLanes8 cube = 1.5f * (b - c) + 0.5f * (d - a);
  const FloatLanes8 value = linear + tt * square + ttt * cube;
  const FloatLanes8 mono = __builtin_shufflevector(halfWindow, halfWindow, 0, 0, 1, 1, 2, 2, 3, 3) *
                           (value + __builtin_shufflevector(value, value, 1, 0, 3, 2, 5, 4, 7, 6));
  const FloatLanes8 pan = {panLeft, panRight, panLeft, panRight, panLeft, panRight, panLeft, panRight};
  FloatLanes8 pairs;
  __builtin_memcpy(&pairs, sums, sizeof(pairs));
  pairs += mono * pan;
  __builtin_memcpy(sums, &pairs, sizeof(pairs));
}

// Two samples of a grain added into their left and right sums, as MixCatmullRomStereoFour adds four, on vectors
// of four: t and halfWindow hold each sample's value twice, pan the left and right gains twice.
[[gnu::always_inline]] inline void MixCatmullRomStereoTwo(const float* const* l, const float* const* r, FloatLanes4 t,
                                                          FloatLanes4 halfWindow, FloatLanes4 pan, float* sums)
{
  const FloatLanes4 l0 = LoadLanes4(l[0]), l1 = LoadLanes4(l[1]);
  const FloatLanes4 r0 = LoadLanes4(r[0]), r1 = LoadLanes4(r[1]);
  const FloatLanes4 lo0 = __builtin_shufflevector(l0, r0, 0, 4, 1, 5);
  const FloatLanes4 hi0 = __builtin_shufflevector(l0, r0, 2, 6, 3, 7);
  const FloatLanes4 lo1 = __builtin_shufflevector(l1, r1, 0, 4, 1, 5);
  const FloatLanes4 hi1 = __builtin_shufflevector(l1, r1, 2, 6, 3, 7);
  const FloatLanes4 a = __builtin_shufflevector(lo0, lo1, 0, 1, 4, 5);
  const FloatLanes4 b = __builtin_shufflevector(lo0, lo1, 2, 3, 6, 7);
  const FloatLanes4 c = __builtin_shufflevector(hi0, hi1, 0, 1, 4, 5);
  const FloatLanes4 d = __builtin_shufflevector(hi0, hi1, 2, 3, 6, 7);
  const FloatLanes4 tt = t * t;
  const FloatLanes4 ttt = tt * t;
  const FloatLanes4 linear = b + t * 0.5f * (c - a);
  const FloatLanes4 square = a - 2.5f * b + 2.0f * c - 0.5f * d;
  const FloatLanes4 cube = 1.5f * (b - c) + 0.5f * (d - a);
  const FloatLanes4 value = linear + tt * square + ttt * cube;
  const FloatLanes4 mono = halfWindow * (value + __builtin_shufflevector(value, value, 1, 0, 3, 2));
  FloatLanes4 pairs;
  __builtin_memcpy(&pairs, sums, sizeof(pairs));
  pairs += mono * pan;
  __builtin_memcpy(sums, &pairs, sizeof(pairs));
}

// Whether the processor has AVX2, asked once at load time (a plain flag, not an ifunc, which the sanitizers cannot
// run before they start), and whether the grain loop takes that form.
#if defined(__GNUC__) && defined(__x86_64__)
const bool kProcessorHasAvx2 = []
{
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();
#else
const bool kProcessorHasAvx2 = false;
#endif
std::atomic<bool> wideLanes{kProcessorHasAvx2};

void Silence(float* outL, float* outR, size_t n)
{
  std::fill(outL, outL + n, 0.0f);
  std::fill(outR, outR + n, 0.0f);
}
}  // namespace

void GrainVoice::RepairState()
{
  // Persistent values that a non-finite parameter could have reached; each goes back to a neutral start.
  if (!std::isfinite(mPosition))
    mPosition = 0.0f;
  for (auto& head : mHeadPosition)
    if (!std::isfinite(head.load(std::memory_order_relaxed)))
      head.store(mPosition, std::memory_order_relaxed);
  if (!std::isfinite(mPitchRatio) || !(mPitchRatio > 0.0f))
    mPitchRatio = 1.0f;
  if (!std::isfinite(mGlideTarget) || !(mGlideTarget > 0.0f))
    mGlideTarget = mPitchRatio;
  if (!std::isfinite(mGlideCurrent) || !(mGlideCurrent > 0.0f))
    mGlideCurrent = mGlideTarget;
  if (!std::isfinite(mNoteOffsetTarget))
    mNoteOffsetTarget = 0.0f;
  if (!std::isfinite(mNoteOffsetCurrent))
    mNoteOffsetCurrent = mNoteOffsetTarget;
  if (!std::isfinite(mScanPhase))
    mScanPhase = 0.0f;
  if (!std::isfinite(mMorphPhase))
    mMorphPhase = 0.0f;
  if (!std::isfinite(mSpawnCounter))
    mSpawnCounter = 0.0f;
  if (!std::isfinite(mBurstCounter))
    mBurstCounter = 0.0f;
  if (!std::isfinite(mPitchProbabilityAccumulator))
    mPitchProbabilityAccumulator = 0.0f;
  for (Envelope* e : {&mFilterEnvelope, &mSpareEnvelope, &mAmpEnvelope})
    if (!std::isfinite(e->level) || !std::isfinite(e->releaseFrom))
      e->Clear();
}

void GrainVoice::RecoverFromFault()
{
  // A non-finite sample: every grain and the filter start again from silence; the gate and envelopes go on.
  ClearGrains();
  mActiveGrains = 0;
  RepairState();
  mFilter.Reset();
}

// What the per-sample controls of a block work with, fixed at its start, and the bend they carry over the chunks.
struct GrainVoice::BlockMotion
{
  float rate = 48000.0f;
  float glideCoefficient = 1.0f;
  bool scanActive = false;
  float scanStep = 0.0f;
  float positionIncrement = 0.0f;
  std::array<float, kMaxReadHeads> headIncrement{};
  bool morphing = false;
  float morphBase = 0.0f;
  float morphHz = 0.0f;
  bool filterEnvRuns = false;
  bool spareEnvRuns = false;
  // The loop the play and head positions wrap into, as WrapToLoop reads it, taken once for the block.
  float loopIn = 0.0f;
  float loopOut = 1.0f;
  bool loopOn = false;
  // The bend follows the note offset, which holds still once its glide has arrived.
  float bendOffset = 0.0f;
  float bendNow = 1.0f;

  // Unlooped, a position inside 0..1 stays as it is, the common case, without the call.
  [[gnu::always_inline]] float Wrap(float x) const
  {
    return !loopOn && x >= 0.0f && x < 1.0f ? x : WrapPosition(x, loopOn, loopIn, loopOut);
  }
};

// What the output stage of a block works with.
struct GrainVoice::BlockOutput
{
  float level = 0.0f;
  float cutoff = 20000.0f;
  float depth = 0.0f;  // of the filter envelope
  bool filterEnvActive = false;
  bool bypass = false;
  uint64_t subFrames = 0;
};

// Per sample of a chunk: what the controls step leaves for the grains and the output stage.
struct GrainVoice::ChunkBuffers
{
  std::array<float, kRenderChunk> bend;
  std::array<float, kRenderChunk> morph;
  std::array<float, kRenderChunk> amp;
  std::array<float, kRenderChunk> envelope;
  std::array<float, 2 * kRenderChunk> sums;  // left and right of each sample side by side
};

void GrainVoice::Render(float* outL, float* outR, size_t frames)
{
  TakeBlockRequests();
  const size_t n = std::min(frames, size_t(kMaxBlockFrames));
  if (!IsSounding() || !mBuffer || mBuffer->ReadableFrames() == 0)
  {
    Silence(outL, outR, n);
    EndBlock();
    return;
  }

  PitchAnalysisReadScope readScope(mBuffer->analysis);
  mAnalysis = readScope.Get();
  mSource = MakeGrainSource(*mBuffer, mAnalysis, mSampleRate);
  if (!mSource.left || !mSource.right || mSource.frames < 4)
  {
    Silence(outL, outR, n);
    mAnalysis = nullptr;
    EndBlock();
    return;
  }
  mSourceReady = true;
  RepairState();

  BlockSchedule block = SetUpSchedule();
  if (block.sync)
    AlignClock(block);
  if (mFirstGrainDue)
  {
    mSpawnCounter = block.interval;
    mFirstGrainDue = false;
  }
  const BlockView view = SetUpView(n);
  BlockMotion motion = SetUpMotion(block);
  const BlockOutput output = SetUpOutput();

  // The scheduling step's trigger mode is chosen here, once for the block.
  switch (mSettings.triggerMode)
  {
    case kTriggerFree: RenderChunks<kTriggerFree>(view, block, motion, output, outL, outR, n); break;
    case kTriggerClock: RenderChunks<kTriggerClock>(view, block, motion, output, outL, outR, n); break;
    case kTriggerEuclidean: RenderChunks<kTriggerEuclidean>(view, block, motion, output, outL, outR, n); break;
    default: RenderChunks<-1>(view, block, motion, output, outL, outR, n); break;
  }

  // The output saturation as one pass over the block, in double from one exp: the float rounding of tanh.
  for (size_t i = 0; i < n; ++i)
  {
    outL[i] = static_cast<float>(ExpTanh(static_cast<double>(outL[i])));
    outR[i] = static_cast<float>(ExpTanh(static_cast<double>(outR[i])));
  }
  mFilterWet = mFilter.Wet();
  mAnalysis = nullptr;
  EndBlock();
}

void GrainVoice::TakeBlockRequests()
{
  mSettings = SanitisedSettings(*this);
  mEuclidPattern = MakeEuclidPattern(mSettings);
  if (mClearRequest.exchange(false))
  {
    for (Grain& g : mGrains)
      g.active = false;
    mActiveGrains = 0;
  }
  // Only the clocked modes consume external triggers; left pending in any other mode they would keep the voice
  // from ever going quiet and fire, stale, once the mode changes back.
  if (mSettings.triggerMode != kTriggerClock && mSettings.triggerMode != kTriggerEuclidean &&
      mPendingTriggers.load(std::memory_order_relaxed) != 0)
    mPendingTriggers.exchange(0);
}

void GrainVoice::EndBlock()
{
  mSubInput = nullptr;
  mSubInputLength = 0;
  mSourceReady = false;
}

GrainVoice::BlockView GrainVoice::SetUpView(size_t n)
{
  BlockView view;
  view.frameCount = mSource.frames;
  view.frames = static_cast<float>(mSource.frames);
  view.tilt = mSettings.tilt;
  view.curve = mSettings.curve;
  view.sides = mSettings.sides;
  view.shaped = IsWindowShaped(view.tilt, view.curve, view.sides);
  WindowSetting windowSetting;
  windowSetting.shaped = view.shaped;
  if (view.shaped)
    windowSetting.shaping = MakeWindowShaping(view.tilt, view.curve, view.sides);
  else
    windowSetting.decay = mSettings.decay;
  mWindowCache->Use(windowSetting, n);

  view.morphing = mSettings.windowMorph;
  view.windowB = mSettings.windowB >= 0 && mSettings.windowB < kNumWindowShapes ? mSettings.windowB : 0;
  view.pool = static_cast<size_t>(std::min<uint64_t>(mPoolSize, kGrainPoolSize));
  view.tables = &GetWindowTables();
  view.seam = mSource.seamBuffer != nullptr;
  view.plain = !view.seam && !view.morphing;
  mBoundsStart.fill(-1.0f);
  mBoundsEnd.fill(-1.0f);
  return view;
}

GrainVoice::BlockMotion GrainVoice::SetUpMotion(const BlockSchedule& block) const
{
  BlockMotion motion;
  const float rate = mSampleRate;
  motion.rate = rate;
  const float glide = mSettings.glideTime;
  motion.glideCoefficient = glide > 0.001f ? 1.0f - std::exp(-1.0f / (glide * rate)) : 1.0f;
  const float bufferDuration = static_cast<float>(mSource.frames) / mSource.bufferRate;
  motion.scanActive = block.scanRate > 0.0f;
  motion.scanStep = block.scanRate / rate;
  const float travelDenominator = bufferDuration * rate;
  motion.positionIncrement = travelDenominator > 0.0f ? block.speed / travelDenominator : 0.0f;
  for (int32_t h = 1; h < block.heads; ++h)
    motion.headIncrement[static_cast<size_t>(h)] =
      mSettings.headSpeed[static_cast<size_t>(h)] / (rate * bufferDuration);
  motion.morphing = mSettings.windowMorph;
  motion.morphBase = mSettings.morphAmount;
  motion.morphHz = mSettings.morphRate;
  motion.filterEnvRuns = !mFilterEnvelope.Idle();
  motion.spareEnvRuns = !mSpareEnvelope.Idle();
  motion.loopIn = ClampNonFiniteToFallback(loopIn, 0.0f, 1.0f, 0.0f);
  motion.loopOut = ClampNonFiniteToFallback(loopOut, 0.0f, 1.0f, 1.0f);
  motion.loopOn = loopEnabled && motion.loopOut - motion.loopIn > 0.001f;
  motion.bendOffset = mNoteOffsetCurrent;
  motion.bendNow = std::exp2(motion.bendOffset / 12.0f);
  return motion;
}

GrainVoice::BlockOutput GrainVoice::SetUpOutput()
{
  BlockOutput output;
  output.depth = ClampNonFiniteToFallback(mFilterEnvelope.depth, -1.0f, 1.0f, 0.0f);
  output.filterEnvActive = !mFilterEnvelope.Idle() && output.depth != 0.0f;
  const float c = mSettings.cutoff;
  const float res = mSettings.resonance;
  const float drv = mSettings.drive;
  output.cutoff = c;
  output.bypass = c >= 19000.0f && res <= 0.01f && drv <= 0.001f;
  if (mPendingFilterModel >= 0)
  {
    mFilter.RequestModel(std::clamp(mPendingFilterModel, 0, kFilterModelCount - 1));
    mPendingFilterModel = -1;
  }
  mFilter.SetCutoff(c);
  mFilter.SetResonance(res);
  mFilter.SetDrive(drv);
  mFilter.BeginBlock();
  output.level = VoiceOutputLevel(mSettings.voiceLevel, mSettings.levelModulation);
  output.subFrames = mSubInput ? mSubInputLength : 0;
  return output;
}

template <int32_t Mode> void GrainVoice::RenderChunks(const BlockView& view, BlockSchedule& block, BlockMotion& motion,
                                                      const BlockOutput& output, float* outL, float* outR, size_t n)
{
  // The block goes in chunks. Each chunk first steps the per-sample controls and the scheduling, keeping what the
  // grains and the output stage need per sample; the grains are rendered one after another over the stretches
  // between grain starts (a start flushes them up to its sample), and the sums per sample still add the grains
  // in slot order. The output stage then runs over the chunk.
  ChunkBuffers chunk;
  mRun.view = &view;
  mRun.bend = chunk.bend.data();
  mRun.morph = chunk.morph.data();
  mRun.sums = chunk.sums.data();
  for (size_t c0 = 0; c0 < n; c0 += kRenderChunk)
  {
    const size_t m = std::min(kRenderChunk, n - c0);
    std::fill(chunk.sums.begin(), chunk.sums.begin() + static_cast<ptrdiff_t>(2 * m), 0.0f);
    mRun.done = 0;
    mRun.maxBend = 0.0f;
    for (size_t j = 0; j < m; ++j)
    {
      StepControls(block, motion, chunk, j);
      mRun.now = j;
      ScheduleSample<Mode>(block);
    }
    // The voice counts the grains that sound in the block's last sample.
    if (c0 + m == n)
    {
      FlushGrains(m - 1);
      uint64_t active = 0;
      for (size_t k = 0; k < view.pool; ++k)
        active += mGrains[k].active ? 1 : 0;
      mActiveGrains = active;
    }
    FlushGrains(m);
    if (MixChunkOut(output, chunk, c0, m, outL, outR))
    {
      ClearGrains();
      mActiveGrains = 0;
    }
  }
  mRun = GrainRun{};
}

[[gnu::always_inline]] inline void GrainVoice::StepControls(const BlockSchedule& block, BlockMotion& motion,
                                                            ChunkBuffers& chunk, size_t j)
{
  chunk.amp[j] = mAmpEnvelope.Next();
  float fe = 0.0f;
  if (motion.filterEnvRuns)
    fe = mFilterEnvelope.Next();
  chunk.envelope[j] = fe;
  if (motion.spareEnvRuns)
    mSpareEnvelope.Next();

  const float gc = motion.glideCoefficient;
  mGlideCurrent += (mGlideTarget - mGlideCurrent) * gc;
  mNoteOffsetCurrent += (mNoteOffsetTarget - mNoteOffsetCurrent) * gc;
  if (mNoteOffsetCurrent != motion.bendOffset)
  {
    motion.bendOffset = mNoteOffsetCurrent;
    motion.bendNow = std::exp2(motion.bendOffset / 12.0f);
  }
  chunk.bend[j] = motion.bendNow;
  mRun.maxBend = std::max(mRun.maxBend, chunk.bend[j]);

  if (motion.scanActive)
  {
    mScanPhase += motion.scanStep;
    while (mScanPhase >= 1.0f)
      mScanPhase -= 1.0f;
  }
  if (motion.morphing)
  {
    mMorphPhase = WrapToRange(mMorphPhase + motion.morphHz / motion.rate, 0.0f, 1.0f);
    const float wobble =
      motion.morphHz > 1e-4f ? 0.5f * std::sin(2.0f * std::numbers::pi_v<float> * mMorphPhase) : 0.0f;
    mEffectiveMorph = std::clamp(motion.morphBase + wobble, 0.0f, 1.0f);
  }
  chunk.morph[j] = mEffectiveMorph;

  if (!mSettings.freeze && mGate)
  {
    mPosition = motion.Wrap(mPosition + motion.positionIncrement);
    for (int32_t h = 1; h < block.heads; ++h)
    {
      auto& head = mHeadPosition[static_cast<size_t>(h)];
      head.store(motion.Wrap(head.load(std::memory_order_relaxed) + motion.headIncrement[static_cast<size_t>(h)]),
                 std::memory_order_relaxed);
    }
  }
}

[[gnu::always_inline]] inline bool GrainVoice::MixChunkOut(const BlockOutput& output, const ChunkBuffers& chunk,
                                                           size_t c0, size_t m, float* outL, float* outR)
{
  bool faulted = false;
  bool stopped = false;
  for (size_t j = 0; j < m; ++j)
  {
    const size_t i = c0 + j;
    // After a fault, or once the gate-off fade has ended, the grains that summed into the rest of the chunk are
    // gone.
    float sumL = faulted || stopped ? 0.0f : chunk.sums[2 * j];
    float sumR = faulted || stopped ? 0.0f : chunk.sums[2 * j + 1];
    if (mStopFadeRemaining > 0)
    {
      mStopFadeRemaining -= 1;
      const float fade = static_cast<float>(mStopFadeRemaining) / static_cast<float>(mStopFadeLength);
      sumL *= fade;
      sumR *= fade;
      stopped = mStopFadeRemaining == 0;
    }
    if (i < output.subFrames)
    {
      sumL += mSubInput[i];
      sumR += mSubInput[i];
    }
    float left = sumL * output.level * chunk.amp[j];
    float right = sumR * output.level * chunk.amp[j];
    if (!std::isfinite(left) || !std::isfinite(right))
    {
      RecoverFromFault();
      faulted = true;
      left = right = 0.0f;
    }

    const float fe = chunk.envelope[j];
    const float c = output.cutoff;
    float fc = c;
    if (output.filterEnvActive && fe > 0.0f)
      fc = std::clamp(c * std::exp2(fe * output.depth * 4.0f), 20.0f, 20000.0f);
    if (output.filterEnvActive && (!output.bypass || mFilter.Wet() > 0.0f))
      mFilter.SetModelCutoff(fc);
    mFilter.ProcessFrame(left, right);

    // tanh maps infinities to +-1, so only a NaN would leave the saturation non-finite.
    if (std::isnan(left) || std::isnan(right))
    {
      RecoverFromFault();
      faulted = true;
      left = right = 0.0f;
    }
    outL[i] = left;
    outR[i] = right;
  }
  // Once the gate-off fade has ended, the grains go.
  return stopped;
}

inline float GrainVoice::Window(const BlockView& view, int32_t shape, float phase, float level, float grainDecay)
{
  if (view.shaped)
    return mWindowCache->Value(*view.tables, shape, phase, level);
  if (shape < kWindowPluck)
    return TableWindow(*view.tables, shape, phase) * level;
  // A grain started before the decay last changed keeps its own.
  return grainDecay == mWindowCache->Setting().decay ? mWindowCache->Value(*view.tables, shape, phase, level)
                                                     : PlainWindowValue(*view.tables, shape, phase, level, grainDecay);
}

void GrainVoice::AllowWideLanes(bool allow) { wideLanes.store(allow && kProcessorHasAvx2, std::memory_order_relaxed); }

void GrainVoice::FlushGrains(size_t to)
{
  if (!mRun.view || to <= mRun.done)
    return;
  const bool wide = wideLanes.load(std::memory_order_relaxed);
  for (size_t k = 0; k < mRun.view->pool; ++k)
  {
    const Grain& g = mGrains[k];
    size_t j = mRun.done;
    while (j < to && g.active)
    {
      j = wide ? RunPlainGrainAvx2(k, j, to) : RunPlainGrain(k, j, to);
      if (j < to && g.active)
      {
        StepGrain(k, j);
        ++j;
      }
    }
  }
  mRun.done = to;
}

// A plain grain's run: what stays fixed over it, and how far it has got.
struct GrainVoice::PlainRun
{
  float from = 0.0f;  // the interior: positions whose four taps need no clamp
  float until = 0.0f;
  float increment = 0.0f;
  float level = 0.0f;
  float grainDecay = 0.0f;
  int32_t shape = 0;
  float step = 0.0f;
  float panLeft = 0.0f;
  float panRight = 0.0f;
  bool reversed = false;
  float edge = 0.0f;
  // The table the window reads, as Window would pick it; null where Window works the value out.
  const bool* direct = nullptr;
  const float* table = nullptr;
  // The edge fade's reach at the largest bend so far: a grain farther than that from its edge needs no fade.
  float farReach = 1.0f;
  // The distance to the edge the fade measures is (x - edge) times this: edge - x is exactly -(x - edge).
  float direction = -1.0f;
  float x = 0.0f;
  float phase = 0.0f;
  float edgeGain = 1.0f;
};

[[gnu::always_inline]] inline bool GrainVoice::StartPlainRun(size_t k, PlainRun& run)
{
  const BlockView& view = *mRun.view;
  const Grain& g = mGrains[k];
  if (!view.plain || g.looped || g.sustainLength > 0.0f || !(g.sustainFadeProgress < 0.0f) || g.fadeRemaining >= 1 ||
      g.wrapLength >= 1 || (g.heldNote >= 0.0f && mAnalysis))
    return false;
  const float start = g.regionStart;
  const float end = std::min(g.regionEnd, view.frames);
  // The bounds are those the step worked out for this region: the interior needs no clamp and no bounds test.
  if (start != mBoundsStart[k] || end != mBoundsEnd[k])
    return false;
  run.from = mInteriorFrom[k];
  run.until = mInteriorTo[k];
  run.increment = g.increment;
  run.level = g.level;
  run.grainDecay = g.decay;
  run.shape = g.window;
  run.step = mPhaseStep[k];
  run.panLeft = mPanLeft[k];
  run.panRight = mPanRight[k];
  run.reversed = run.increment < 0.0f;
  run.edge = run.reversed ? start : end - 1.0f;
  if (view.shaped || (run.shape >= kWindowPluck && run.grainDecay == mWindowCache->Setting().decay))
    run.table = mWindowCache->Table(*view.tables, run.shape, run.direct);
  else if (run.shape < kWindowPluck)
    run.table = (*view.tables)[static_cast<size_t>(run.shape >= 1 ? run.shape : 0)].data();
  run.farReach = std::max(1.0f, std::fabs(run.increment * mRun.maxBend) * mSampleRate * kEdgeFadeSeconds);
  run.direction = run.reversed ? 1.0f : -1.0f;
  run.x = g.readPosition;
  run.phase = g.phase;
  run.edgeGain = g.edgeGain;
  return true;
}

[[gnu::always_inline]] inline void GrainVoice::PrefetchPlainRun(const PlainRun& run, size_t j, size_t to) const
{
  // The lines the run will read, asked for up front, in the direction the grain travels: it comes back to its
  // stream only after every other grain has had its run (a prefetch never faults, wherever it points).
  if (run.x >= run.from && run.x < run.until && j < to)
  {
    const auto ahead = static_cast<uintptr_t>(run.reversed ? -64 : 64);
    const float span = std::min(std::fabs(run.increment * mRun.maxBend) * static_cast<float>(to - j), 1024.0f);
    const auto lines = static_cast<int32_t>(span * (sizeof(float) / 64.0f)) + 1;
    const auto tap = static_cast<int64_t>(run.x) - 1;
    const auto left = reinterpret_cast<uintptr_t>(mSource.left + tap);
    const auto right = reinterpret_cast<uintptr_t>(mSource.right + tap);
    for (int32_t q = 1; q <= lines; ++q)
    {
      __builtin_prefetch(reinterpret_cast<const void*>(left + ahead * static_cast<uintptr_t>(q)));
      __builtin_prefetch(reinterpret_cast<const void*>(right + ahead * static_cast<uintptr_t>(q)));
    }
  }
}

// Four samples at once where all four lie in the interior, beyond the edge fade's reach, short of the grain's end
// and on intervals the window table serves; false, with nothing done, where they do not. Positions and phases still
// step one sample after another, and every lane takes the single sample's operations in their order: the sums are
// the same. The fractions of four samples' positions are taken in int32 lanes.
template <bool Wide> [[gnu::always_inline]] inline bool GrainVoice::MixPlainFour(PlainRun& run, size_t j)
{
  const float* bend = mRun.bend;
  const float x = run.x;
  const float phase = run.phase;
  const float increment = run.increment;
  const float step = run.step;
  const float x1 = x + bend[j] * increment;
  const float x2 = x1 + bend[j + 1] * increment;
  const float x3 = x2 + bend[j + 2] * increment;
  const float phase1 = phase + step;
  const float phase2 = phase1 + step;
  const float phase3 = phase2 + step;
  // Positions and phases only move one way (the bend is never negative, the phase step is checked for the
  // run), so a group's first and last samples bound the others.
  const float low = run.reversed ? x3 : x;
  const float high = run.reversed ? x : x3;
  const bool inside = low >= run.from && high < run.until && (x3 - run.edge) * run.direction >= run.farReach &&
                      phase >= 0.0f && phase3 < 1.0f;
  const auto index0 = inside ? static_cast<int64_t>(phase * 4095.0f) : 0;
  const auto index1 = inside ? static_cast<int64_t>(phase1 * 4095.0f) : 0;
  const auto index2 = inside ? static_cast<int64_t>(phase2 * 4095.0f) : 0;
  const auto index3 = inside ? static_cast<int64_t>(phase3 * 4095.0f) : 0;
  const bool* direct = run.direct;
  if (!inside || (direct && (direct[index0] | direct[index1] | direct[index2] | direct[index3])))
    return false;
  const float* table = run.table;
  const FloatLanes4 xv = {x, x1, x2, x3};
  const FloatLanes4 scaled = FloatLanes4{phase, phase1, phase2, phase3} * 4095.0f;
  const FloatLanes4 fraction =
    scaled - __builtin_convertvector(__builtin_convertvector(scaled, IntLanes4), FloatLanes4);
  // Each interval's two ends are side by side in the table: one pair per sample, then split.
  const FloatLanes4 ends01 =
    __builtin_shufflevector(LoadLanes2(table + index0), LoadLanes2(table + index1), 0, 1, 2, 3);
  const FloatLanes4 ends23 =
    __builtin_shufflevector(LoadLanes2(table + index2), LoadLanes2(table + index3), 0, 1, 2, 3);
  const FloatLanes4 lower = __builtin_shufflevector(ends01, ends23, 0, 2, 4, 6);
  const FloatLanes4 upper = __builtin_shufflevector(ends01, ends23, 1, 3, 5, 7);
  const FloatLanes4 w = (lower + fraction * (upper - lower)) * run.level * run.edgeGain * 0.5f;
  const int64_t tap[4] = {static_cast<int64_t>(x), static_cast<int64_t>(x1), static_cast<int64_t>(x2),
                          static_cast<int64_t>(x3)};
  const FloatLanes4 t = xv - __builtin_convertvector(__builtin_convertvector(xv, IntLanes4), FloatLanes4);
  const float* const left = mSource.left;
  const float* const right = mSource.right;
  const float* const ls[4] = {left + (tap[0] - 1), left + (tap[1] - 1), left + (tap[2] - 1), left + (tap[3] - 1)};
  const float* const rs[4] = {right + (tap[0] - 1), right + (tap[1] - 1), right + (tap[2] - 1), right + (tap[3] - 1)};
  float* sums = mRun.sums;
  if constexpr (Wide)
  {
    MixCatmullRomStereoFour(ls, rs, t, w, run.panLeft, run.panRight, sums + 2 * j);
  }
  else
  {
    const FloatLanes4 panPairs = {run.panLeft, run.panRight, run.panLeft, run.panRight};
    MixCatmullRomStereoTwo(ls, rs, __builtin_shufflevector(t, t, 0, 0, 1, 1), __builtin_shufflevector(w, w, 0, 0, 1, 1),
                           panPairs, sums + 2 * j);
    MixCatmullRomStereoTwo(ls + 2, rs + 2, __builtin_shufflevector(t, t, 2, 2, 3, 3),
                           __builtin_shufflevector(w, w, 2, 2, 3, 3), panPairs, sums + 2 * j + 4);
  }
  run.x = x3 + bend[j + 3] * increment;
  run.phase = phase3 + step;
  return true;
}

// One sample of a plain run inside the interior: its window, edge fade, cubic read and pan into the sums.
[[gnu::always_inline]] inline void GrainVoice::MixPlainOne(PlainRun& run, size_t j)
{
  const float x = run.x;
  const float phase = run.phase;
  const float b = mRun.bend[j];
  float w = 0.0f;
  const float scaled = (phase >= 0.0f ? std::min(phase, 1.0f) : 0.0f) * 4095.0f;
  const auto index = static_cast<int32_t>(scaled);
  const auto i = static_cast<size_t>(index);
  if (run.table && !(run.direct && run.direct[i]))
  {
    const float a = run.table[i];
    const float next = index + 1 > kWindowTableSize - 1 ? a : run.table[i + 1];
    w = (a + (scaled - static_cast<float>(index)) * (next - a)) * run.level;
  }
  else
  {
    w = Window(*mRun.view, run.shape, phase, run.level, run.grainDecay);
  }
  const float dist = run.reversed ? x - run.edge : run.edge - x;
  if (!(dist >= run.farReach))
  {
    const float reach = std::max(1.0f, std::fabs(run.increment * b) * mSampleRate * kEdgeFadeSeconds);
    if (!(dist >= reach))
    {
      const float e = std::clamp(dist / reach, 0.0f, 1.0f);
      run.edgeGain = std::min(run.edgeGain, (3.0f - 2.0f * e) * e * e);
    }
  }
  w *= run.edgeGain;
  // Inside the interior x is at least 1 and below the frame count: a signed conversion, without the unsigned
  // one's range test.
  const auto tapIndex = static_cast<int64_t>(x);
  const float t = x - static_cast<float>(tapIndex);
  const float* l = mSource.left + (tapIndex - 1);
  const float* r = mSource.right + (tapIndex - 1);
  float* pair = mRun.sums + 2 * j;
#if defined(__SSE2__)
  // Both lanes: the grain's mono value (left + right in one, right + left in the other: the same sum), then each
  // side's pan gain added into the sample's pair.
  const __m128 panGains = _mm_setr_ps(run.panLeft, run.panRight, 0.0f, 0.0f);
  const __m128 value = CatmullRomStereoLanes(l, r, t);
  const __m128 mono = _mm_mul_ps(_mm_set1_ps(w * 0.5f), _mm_add_ps(value, _mm_shuffle_ps(value, value, 0xE1)));
  const __m128 sum = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(pair)));
  _mm_store_sd(reinterpret_cast<double*>(pair), _mm_castps_pd(_mm_add_ps(sum, _mm_mul_ps(mono, panGains))));
#else
  float valueLeft = 0.0f;
  float valueRight = 0.0f;
  CatmullRomStereo(l, r, t, valueLeft, valueRight);
  const float mono = w * 0.5f * (valueLeft + valueRight);
  pair[0] += mono * run.panLeft;
  pair[1] += mono * run.panRight;
#endif
  run.x = x + b * run.increment;
  run.phase = phase + run.step;
}

template <bool Wide> [[gnu::always_inline]] inline size_t GrainVoice::RunPlainGrainLanes(size_t k, size_t j, size_t to)
{
  PlainRun run;
  if (!StartPlainRun(k, run))
    return j;
  PrefetchPlainRun(run, j, to);
  bool ended = false;
  const bool quads = run.table && run.until < 2147483648.0f && run.step >= 0.0f;
  size_t singles = 0;  // samples left to take one at a time after a group that could not go as four
  while (j < to)
  {
    if (quads && singles == 0 && to - j >= 4)
    {
      if (MixPlainFour<Wide>(run, j))
      {
        j += 4;
        if (run.phase >= 1.0f)
        {
          ended = true;
          break;
        }
        continue;
      }
      singles = 4;
    }
    if (!(run.x >= run.from && run.x < run.until))
      break;
    MixPlainOne(run, j);
    ++j;
    singles -= singles > 0 ? 1 : 0;
    if (run.phase >= 1.0f)
    {
      ended = true;
      break;
    }
  }
  Grain& g = mGrains[k];
  g.readPosition = run.x;
  g.phase = run.phase;
  g.edgeGain = run.edgeGain;
  if (ended)
    g.active = false;
  return j;
}

size_t GrainVoice::RunPlainGrain(size_t k, size_t j, size_t to) { return RunPlainGrainLanes<false>(k, j, to); }

// Without FMA, whose fused rounding would change the sound.
#if defined(__GNUC__) && defined(__x86_64__)
__attribute__((target("avx2"))) size_t GrainVoice::RunPlainGrainAvx2(size_t k, size_t j, size_t to)
{
  return RunPlainGrainLanes<true>(k, j, to);
}
#else
size_t GrainVoice::RunPlainGrainAvx2(size_t k, size_t j, size_t to) { return RunPlainGrainLanes<false>(k, j, to); }
#endif

void GrainVoice::StepGrain(size_t k, size_t j)
{
  const BlockView& view = *mRun.view;
  const float bend = mRun.bend[j];
  const float morph = mRun.morph[j];
  Grain& g = mGrains[k];
  float w = Window(view, g.window, g.phase, g.level, g.decay);
  if (view.morphing && morph > 1e-4f)
  {
    const float wb = Window(view, view.windowB, g.phase, g.level, g.decay);
    w += (wb - w) * morph;
  }

  const bool sustained = g.sustainLength > 0.0f;
  const float start = sustained ? g.segmentStart : g.regionStart;
  const float end = std::min(sustained ? g.segmentEnd : g.regionEnd, view.frames);
  if (!(end > start + 1.0f) || !(g.readPosition >= start) || !(g.readPosition < end))
  {
    g.active = false;
    return;
  }
  // Regions change only at sustain jumps and wraps into a segment; the integer bounds are kept per slot.
  if (start != mBoundsStart[k] || end != mBoundsEnd[k])
  {
    mBoundsStart[k] = start;
    mBoundsEnd[k] = end;
    mBounds[k] = BoundsOfRegion(start, end, view.frameCount);
    // The positions whose four cubic taps lie inside the bounds, so the read needs no clamp.
    const uint64_t lo = std::min(view.frameCount - 1, mBounds[k].startIndex);
    const uint64_t hi =
      (mBounds[k].endIndex > view.frameCount ? view.frameCount : std::max(mBounds[k].endIndex, lo + 1)) - 1;
    mInteriorFrom[k] = static_cast<float>(lo + 1);
    mInteriorTo[k] = static_cast<float>(hi) - 1.0f;
  }
  const GrainBounds& bounds = mBounds[k];

  if (!sustained)
  {
    if (g.looped)
    {
      if (g.wrapLength < 1)
        PlanLoopWrap(mSource, g, bend);
    }
    else
    {
      const float dist = g.increment < 0.0f ? g.readPosition - start : end - 1.0f - g.readPosition;
      const float reach = std::max(1.0f, std::fabs(g.increment * bend) * mSampleRate * kEdgeFadeSeconds);
      const float x = dist >= reach ? 1.0f : std::clamp(dist / reach, 0.0f, 1.0f);
      g.edgeGain = std::min(g.edgeGain, (3.0f - 2.0f * x) * x * x);
      w *= g.edgeGain;
    }
  }

  float left = 0.0f;
  float right = 0.0f;
  const float x = g.readPosition;
  if (!view.seam && x >= mInteriorFrom[k] && x < mInteriorTo[k] && g.sustainFadeProgress < 0.0f &&
      g.fadeRemaining < 1 && g.wrapLength < 1)
  {
    // The cubic read of ReadStereo for a grain well inside its bounds with no crossfade running.
    const auto tap = static_cast<size_t>(x);
    const float t = x - static_cast<float>(tap);
    const float* l = mSource.left + (tap - 1);
    const float* r = mSource.right + (tap - 1);
    left = CatmullRom(l[0], l[1], l[2], l[3], t);
    right = CatmullRom(r[0], r[1], r[2], r[3], t);
  }
  else
  {
    ReadGrainFrame(mSource, g, bounds, bend, left, right);
  }
  const float mono = w * 0.5f * (left + right);
  mRun.sums[2 * j] += mono * mPanLeft[k];
  mRun.sums[2 * j + 1] += mono * mPanRight[k];

  g.readPosition += bend * g.increment;
  if (sustained)
    AdvanceSustainLoop(mSource, g);
  if (g.wrapLength >= 1)
    AdvanceLoopWrap(mSource, g, bend);
  else if (g.heldNote >= 0.0f && mAnalysis)
    FollowHeldNote(mSource, g, bend);

  g.phase += mPhaseStep[k];
  if (g.phase >= 1.0f)
    g.active = false;
}
