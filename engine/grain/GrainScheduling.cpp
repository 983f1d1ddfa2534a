// When a grain voice starts grains (free-running, clocked, euclidean, bursts, delayed heads) and how a grain starts.
#include "engine/dsp/Clamps.h"
#include "engine/dsp/SaturatingCast.h"
#include "engine/dsp/TempoSync.h"
#include "engine/grain/GrainPitch.h"
#include "engine/grain/GrainVoice.h"
#include "engine/grain/GrainWindows.h"
#include "engine/sample/SustainLoop.h"
#include "storage/PitchAnalysis.h"
#include "storage/SampleBuffer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{
constexpr float kQuarterPi = 0.785398163f;
// Share of the pool that free-running grains may fill, so overlapping grains do not steal one another.
constexpr float kPoolBudget = 0.85f;
constexpr int32_t kHyperionModel = 7;
constexpr float kHyperionBudget = 0.85f;
constexpr float kBudgetReferenceRate = 48000.0f;
constexpr float kMinBudget = 4.0f;

// Beats of one speed-sync division (a cycle of the division per head crossing of the buffer).
constexpr float kSpeedDivisionBeats[kSyncDivisionCount] = {
  16.0f, 12.0f,       8.0f, 6.0f,        4.0f,  3.0f,        2.0f,   1.5f,         4.0f / 3.0f, 1.0f,
  0.75f, 2.0f / 3.0f, 0.5f, 1.0f / 3.0f, 0.25f, 1.0f / 6.0f, 0.125f, 1.0f / 12.0f, 0.0625f};

// The host's beat of a block start and the beats summed sample by sample differ by rounding; a beat this many
// samples short of a grid point still counts as on it.
constexpr double kOnGridSamples = 1e-3;
// A block start further than this from where the last block ended is a jump of the transport (a loop or a
// relocation), not the drift of a host's position against the summed beats.
constexpr double kJumpSamples = 64.0;
// A transport that starts or lands this many samples past a grid point starts on it: hosts that work the beat out
// from a sample count put a loop start or relocation a fraction of a sample behind the point it names.
constexpr double kStartLateSamples = 1.0;

// The index of the tempo-grid step that holds the beat, kept far inside int64 whatever the transport says.
int64_t GridStep(double beat, double period)
{
  const double step = std::floor(beat / std::max(period, 1e-9));
  return static_cast<int64_t>(ClampNanToLow(step, -9.0e15, 9.0e15));
}

// The index of the last grid point before the beat, one that it does not start on.
int64_t GridStepBefore(double beat, double period)
{
  const double step = std::ceil(beat / std::max(period, 1e-9)) - 1.0;
  return static_cast<int64_t>(ClampNanToLow(step, -9.0e15, 9.0e15));
}

float FeelFactor(int32_t feel)
{
  if (feel == 1)
    return 2.0f / 3.0f;
  if (feel == 2)
    return 1.5f;
  return 1.0f;
}
}  // namespace

EuclidPattern MakeEuclidPattern(const GrainVoiceSettings& s)
{
  EuclidPattern pattern{};
  const int32_t steps = std::min(s.euclidSteps, kMaxEuclidSteps);
  const int32_t fills = s.euclidFills;
  if (fills <= 0 || steps <= 0)
    return pattern;
  if (fills >= steps)
  {
    std::fill(pattern.begin(), pattern.begin() + steps, uint8_t{1});
    return pattern;
  }
  // Written by the parameter routing within 0..steps-1; anything else is brought into the pattern.
  const int32_t rotation = ((s.euclidRotation % steps) + steps) % steps;
  for (int32_t i = 0; i < steps; ++i)
    if ((i * fills) % steps < fills)
      pattern[static_cast<size_t>((i + rotation) % steps)] = 1;
  return pattern;
}

int32_t EuclidPatternSteps(const GrainVoiceSettings& s) { return std::clamp(s.euclidSteps, 1, kMaxEuclidSteps); }

void GrainVoice::UpdateEuclidPattern() { mEuclidPattern = MakeEuclidPattern(SanitisedSettings(*this)); }

float GrainVoice::EffectiveGrainSize() const { return EffectiveGrainSize(SanitisedSettings(*this)); }

float GrainVoice::EffectiveGrainSize(const GrainVoiceSettings& s)
{
  if (s.sizeSync)
    return std::min(std::clamp(SyncedPeriodSeconds(s.sizeDivision, s.sizeFeel, s.tempo), 0.001f, 3.0f), 1.5f);
  return s.size;
}

void GrainVoice::ApplyRatioLock(float* densityInOut, float* sizeInOut) const
{
  ApplyRatioLock(SanitisedSettings(*this), densityInOut, sizeInOut);
}

void GrainVoice::ApplyRatioLock(const GrainVoiceSettings& s, float* densityInOut, float* sizeInOut)
{
  const float lap = s.overlap;
  if (s.ratioMode == kRatioDensitySize && *densityInOut > 0.1f)
    *sizeInOut = std::clamp(lap / *densityInOut, 0.001f, 3.0f);
  else if (s.ratioMode == kRatioConstOverlap && *sizeInOut > 0.001f)
    *densityInOut = std::clamp(lap / *sizeInOut, kMinGrainDensity, kMaxGrainDensity);
}

GrainVoice::BlockSchedule GrainVoice::SetUpSchedule() const
{
  BlockSchedule block;
  block.heads = mSettings.headCount;
  float d = mSettings.densitySync
              ? std::clamp(SyncedRateHz(mSettings.densityDivision, mSettings.densityFeel, mSettings.tempo), 1.0f,
                           kMaxGrainDensity)
              : mSettings.density;
  float s = EffectiveGrainSize();
  ApplyRatioLock(&d, &s);

  if (mSettings.triggerMode == kTriggerFree && s > 1e-4f)
  {
    const float pool = static_cast<float>(std::min<uint64_t>(mPoolSize, kGrainPoolSize));
    float budget = pool * kPoolBudget * std::min(1.0f, kBudgetReferenceRate / mSampleRate);
    if (mSettings.filterModel == kHyperionModel)
      budget *= kHyperionBudget;
    budget = std::max(budget, kMinBudget);
    const float perHead = std::max(kMinBudget, budget / static_cast<float>(std::max(1, block.heads)));
    float longest = s;
    if (block.heads >= 2)
      longest = std::max(longest, mSettings.headSize[1]);
    if (block.heads >= 3)
      longest = std::max(longest, mSettings.headSize[2]);
    d = std::max(kMinGrainDensity, std::min(d, perHead / longest));
  }
  block.density = d;
  block.size = s;
  block.interval = d <= kMinGrainDensity ? mSampleRate * 10.0f : mSampleRate / d;

  block.sync = mSettings.densitySync;
  if (block.sync)
  {
    const size_t division = static_cast<size_t>(std::clamp(mSettings.densityDivision, 0, kSyncDivisionCount - 1));
    const double rate = static_cast<double>(kSyncRateMultipliers[division] * FeelFactor(mSettings.densityFeel));
    block.period = 1.0 / std::max(rate, 1e-6);
    block.beat = std::isfinite(mBlockBeat) ? mBlockBeat : 0.0;
    block.beatsPerSample = std::isfinite(mBeatsPerSample) && mBeatsPerSample > 0.0 ? mBeatsPerSample : 0.0;
    block.onGrid = block.beatsPerSample * kOnGridSamples;
  }

  if (mSettings.speedSync)
  {
    const int32_t q = std::clamp(mSettings.speedDivision, -(kSyncDivisionCount - 1), kSyncDivisionCount - 1);
    float v = 0.0f;
    if (q != 0)
    {
      const int32_t index = std::min(q < 0 ? -q : q, kSyncDivisionCount - 1);
      v = 1.0f / kSpeedDivisionBeats[index] * FeelFactor(mSettings.speedFeel);
      if (q < 0)
        v = -v;
    }
    block.speed = std::clamp(v, -3.0f, 3.0f);
  }
  else
  {
    block.speed = mSettings.speed;
  }

  const float scanHz = mSettings.scanRate;
  const float scanAmount = mSettings.scanDepth;
  block.scanRate = scanHz > 0.0f && scanAmount > 0.0f ? scanHz : 0.0f;
  return block;
}

void GrainVoice::AlignClock(const BlockSchedule& block)
{
  // Every grid point the beat crosses or starts on fires once, wherever the blocks begin: a block that carries on
  // from the last one keeps its count of fired points. After a jump the skipped points stay silent, except the one
  // the new position starts on or up to a sample past; a stopped clock starts none.
  const double reach = kJumpSamples * block.beatsPerSample + block.onGrid;
  const bool carriesOn = std::fabs(block.beat - mClockNextBeat) <= reach;
  if (!carriesOn)
    mClockStep = block.beatsPerSample > 0.0
                   ? GridStepBefore(block.beat - kStartLateSamples * block.beatsPerSample, block.period)
                   : GridStep(block.beat + block.onGrid, block.period);
  mClockNextBeat = block.beat;
}

[[gnu::always_inline]] inline void GrainVoice::CountDownStaggeredHeads(const BlockSchedule& block)
{
  for (int32_t h = 1; h < block.heads; ++h)
  {
    int32_t& countdown = mStaggerCountdown[static_cast<size_t>(h)];
    if (countdown >= 1)
    {
      countdown -= 1;
      if (countdown == 0)
      {
        SpawnGrain(h, 0.0f, block.speed, block.scanRate);
        countdown = -1;
      }
    }
  }
}

template <int32_t Mode> void GrainVoice::ScheduleSample(BlockSchedule& block)
{
  CountDownStaggeredHeads(block);
  if constexpr (Mode == kTriggerClock || Mode == kTriggerEuclidean)
  {
    TakeTriggers<Mode>(block);
  }
  else if constexpr (Mode == kTriggerFree)
  {
    const bool spawnAllowed = mGate || ((mVoiceHold || mInstrumentVoice) && mAmpEnvelope.state == kEnvelopeRelease);
    if (block.sync)
      ScheduleOnGrid(block, spawnAllowed);
    else
      ScheduleByInterval(block, spawnAllowed);
  }
}

template <int32_t Mode> [[gnu::always_inline]] inline void GrainVoice::TakeTriggers(const BlockSchedule& block)
{
  int32_t t = 0;
  if (mPendingTriggers.load(std::memory_order_relaxed) != 0)
    t = std::max(mPendingTriggers.exchange(0), 0);
  const int32_t extra = mSettings.burst - 1;
  const int32_t pool = static_cast<int32_t>(std::min<uint64_t>(mPoolSize, kGrainPoolSize));
  if constexpr (Mode == kTriggerClock)
  {
    // A trigger that arrives with the gate closed is dropped with its burst, so nothing waits for a gate.
    if (t >= 1 && mGate)
    {
      for (int32_t k = 0; k < std::min(t, pool); ++k)
        SpawnGrain(0, 0.0f, block.speed, block.scanRate);
      if (extra >= 1)
      {
        mPendingBurst = static_cast<int32_t>(
          std::min<int64_t>(static_cast<int64_t>(mPendingBurst) + static_cast<int64_t>(extra) * t, pool));
        mBurstCounter = 0.0f;
      }
    }
  }
  else
  {
    // An instrument voice's triggers are hits already: its layer steps one pattern for all its note voices.
    const int32_t steps = EuclidPatternSteps(mSettings);
    for (int32_t k = 0; k < t; ++k)
    {
      const bool hit =
        mInstrumentVoice || mEuclidPattern[static_cast<size_t>(((mEuclidStep % steps) + steps) % steps)] != 0;
      if (hit && mGate)
      {
        SpawnGrain(0, 0.0f, block.speed, block.scanRate);
        if (extra >= 1)
        {
          mPendingBurst = std::min(mPendingBurst + extra, pool);
          mBurstCounter = 0.0f;
        }
      }
      mEuclidStep = (((mEuclidStep + 1) % steps) + steps) % steps;
    }
  }
  SpawnBurst(block, extra, pool);
}

[[gnu::always_inline]] inline void GrainVoice::SpawnBurst(const BlockSchedule& block, int32_t extra, int32_t pool)
{
  mPendingBurst = std::min(mPendingBurst, pool);
  if (mPendingBurst >= 1 && mGate)
  {
    mBurstCounter += 1.0f;
    const float spacing = std::max(1.0f, block.size * mSampleRate / static_cast<float>(extra + 1));
    while (mBurstCounter >= spacing && mPendingBurst >= 1)
    {
      SpawnGrain(0, mBurstCounter - spacing, block.speed, block.scanRate);
      mPendingBurst -= 1;
      mBurstCounter -= spacing;
      if (mBurstCounter < 0.0f)
        mBurstCounter = 0.0f;
    }
  }
}

[[gnu::always_inline]] inline void GrainVoice::ScheduleOnGrid(BlockSchedule& block, bool spawnAllowed)
{
  const double beat = block.beat;
  block.beat += block.beatsPerSample;
  mClockNextBeat = block.beat;
  const int64_t step = GridStep(beat + block.onGrid, block.period);
  if (!spawnAllowed)
  {
    mClockStep = step;
    return;
  }
  const double bps = block.beatsPerSample;
  const float spacing = bps > 0.0 ? static_cast<float>(block.period / bps) : 0.0f;
  // A jump of the transport far ahead would ask for a burst of catch-up triggers; the pool holds no more.
  if (step - mClockStep > kGrainPoolSize)
    mClockStep = step - kGrainPoolSize;
  while (mClockStep < step)
  {
    mClockStep += 1;
    const float lateness =
      bps > 0.0 ? static_cast<float>(std::max(0.0, (beat - static_cast<double>(mClockStep) * block.period) / bps))
                : 0.0f;
    Trigger(block, lateness, spacing);
  }
}

[[gnu::always_inline]] inline void GrainVoice::ScheduleByInterval(const BlockSchedule& block, bool spawnAllowed)
{
  if (spawnAllowed && block.density > 0.0f)
  {
    mSpawnCounter += 1.0f;
    while (mSpawnCounter >= block.interval)
    {
      Trigger(block, mSpawnCounter - block.interval, block.interval);
      mSpawnCounter -= block.interval;
      if (mSpawnCounter < 0.0f)
        mSpawnCounter = 0.0f;
    }
  }
}

void GrainVoice::Trigger(const BlockSchedule& block, float lateness, float spacing)
{
  SpawnGrain(0, lateness, block.speed, block.scanRate);
  if (block.heads == 1)
    return;
  const float stagger = mSettings.headStagger;
  const float heads = static_cast<float>(block.heads);
  for (int32_t h = 1; h < block.heads; ++h)
  {
    if (stagger <= 0.0f)
    {
      mStaggerCountdown[static_cast<size_t>(h)] = -1;
      SpawnGrain(h, lateness, block.speed, block.scanRate);
    }
    else
    {
      const float delay = stagger * static_cast<float>(h) * std::min(spacing / heads, spacing * 0.5f) + 0.5f;
      mStaggerCountdown[static_cast<size_t>(h)] = std::max(1, SaturatingToInt32(delay));
    }
  }
}

int32_t GrainVoice::FindSlot() const
{
  const auto pool = static_cast<int32_t>(std::min<uint64_t>(mPoolSize, kGrainPoolSize));
  int32_t oldest = -1;
  float oldestPhase = 0.0f;
  for (int32_t k = 0; k < pool; ++k)
  {
    const Grain& g = mGrains[static_cast<size_t>(k)];
    if (!g.active)
      return k;
    if (g.phase > oldestPhase)
    {
      oldest = k;
      oldestPhase = g.phase;
    }
  }
  return oldest;
}

void GrainVoice::SpawnGrain(int32_t head, float lateness, float v, float r)
{
  if (!mBuffer || !mSourceReady)
    return;
  const int32_t heads = mSettings.headCount;
  if (head != 0 && !(head >= 1 && head < heads))
    return;
  // The grains catch up to this sample before one of their slots is chosen.
  FlushGrains(mRun.now);
  const int32_t slot = FindSlot();
  if (slot < 0)
    return;
  const auto headIndex = static_cast<size_t>(head);
  const float p = GrainStartPosition(head, ClampNonFiniteToFallback(lateness, 0.0f, 1.0f, 0.0f), v, r);

  float grainSize = head == 0 ? EffectiveGrainSize(mSettings) : mSettings.headSize[headIndex];
  float lockedDensity = mSettings.density;
  ApplyRatioLock(mSettings, &lockedDensity, &grainSize);
  // Constant overlap makes the density follow the size, as a setting: later blocks start from it.
  if (mSettings.ratioMode == kRatioConstOverlap)
  {
    mSettings.density = lockedDensity;
    density = lockedDensity;
  }

  Grain& g = mGrains[static_cast<size_t>(slot)];
  StartGrainRegion(g, p, grainSize);
  StartGrainPlayback(g, head, p, grainSize);
  StartGrainLevelAndPan(static_cast<size_t>(slot), g, head);
}

float GrainVoice::GrainStartPosition(int32_t head, float late, float v, float r)
{
  const auto headIndex = static_cast<size_t>(head);
  const float rate = mSampleRate;
  const float frames = static_cast<float>(mSource.frames);
  const float bufferDuration = frames / mSource.bufferRate;

  const float headPlace = head == 0 ? mPosition : mHeadPosition[headIndex].load(std::memory_order_relaxed);
  float p = frames * ClampNonFiniteToFallback(headPlace, 0.0f, 1.0f, 0.0f);
  if (late > 0.0f && !mSettings.freeze && mGate)
  {
    const float travel = head == 0 ? v : mSettings.headSpeed[headIndex];
    p -= travel / (bufferDuration * rate) * late * frames;
  }

  const float depth = mSettings.scanDepth;
  const float scanHz = mSettings.scanRate;
  if (depth > 0.0f && scanHz > 0.0f)
  {
    float ph = mScanPhase;
    if (late > 0.0f && r > 0.0f)
      ph -= r / rate * late;
    ph = std::fmod(ph, 1.0f);
    if (ph < 0.0f)
      ph += 1.0f;
    if (!(ph < 1.0f))
      ph = 0.0f;
    p += std::sin(2.0f * std::numbers::pi_v<float> * ph) * depth * frames;
  }

  const float jitterSeconds = mSettings.jitter;
  if (jitterSeconds > 0.0f)
  {
    const float u = NextRandom();
    p += (2.0f * u - 1.0f) * (jitterSeconds / bufferDuration) * frames;
  }

  const float in = mSettings.loopIn;
  const float out = mSettings.loopOut;
  const bool loopOn = mSettings.loopEnabled && out - in > 0.001f;
  if (frames <= 1.0f)
    p = 0.0f;
  else if (loopOn && (out - in) * frames > 1.0f)
    p = WrapToRange(p, in * frames, out * frames);
  else if (frames <= 1e-6f || !std::isfinite(p))
    p = 0.0f;
  else
  {
    p = std::fmod(p, frames);
    if (p < 0.0f)
      p += frames;
    if (!(p < frames))
      p = 0.0f;
  }
  return p;
}

void GrainVoice::StartGrainRegion(Grain& g, float p, float grainSize)
{
  const float rate = mSampleRate;
  const float frames = static_cast<float>(mSource.frames);
  const float in = mSettings.loopIn;
  const float out = mSettings.loopOut;
  const bool loopOn = mSettings.loopEnabled && out - in > 0.001f;
  g = Grain{};
  g.readPosition = p;
  g.length = grainSize * rate;
  g.active = true;
  g.phase = 0.0f;
  if (loopOn)
  {
    g.looped = true;
    g.regionStart = in * frames;
    g.regionEnd = out * frames;
  }
  else
  {
    g.looped = false;
    g.regionStart = 0.0f;
    g.regionEnd = frames;
  }
  g.edgeGain = 1.0f;
  g.wrapProgress = 0;
  g.wrapLength = 0;
  g.wrapCrossfadeCap =
    mBuffer->IsLiveLoop() ? 0.005f * rate : std::clamp(0.05f * g.length, 0.005f * rate, 0.05f * rate);
}

void GrainVoice::StartGrainPlayback(Grain& g, int32_t head, float p, float grainSize)
{
  GrainPitchSettings settings;
  settings.key = mSettings.key;
  settings.pitchMode = mSettings.pitchMode;
  settings.varMode = mSettings.varMode;
  settings.varRange = mSettings.varRange;
  settings.varDirection = mSettings.varDirection;
  settings.varScale = mSettings.varScale;
  settings.noteMode = mSettings.noteMode;
  settings.strictKey = mSettings.strictKey;
  settings.pitchProbability = mSettings.pitchProbability;
  GrainPitchState pitchState{mPitchProbabilityAccumulator, mRngState};
  const float offset = head == 0 ? 0.0f : mSettings.headPitch[static_cast<size_t>(head)];
  StartGrainPitch(mSource, settings, pitchState, head, offset, mGlideCurrent, p, grainSize, g);
  mPitchProbabilityAccumulator = pitchState.probabilityAccumulator;
  mRngState = pitchState.rngState;
  const bool reversed = mSettings.reverseProbability > NextRandom();
  if (reversed)
    g.increment = -g.increment;

  if (mSettings.noteMode == kNoteModeSustain && mAnalysis)
  {
    // A voiced start: a known note, at least 12 ms and four of its periods in the grain.
    float note = 0.0f;
    const bool voiced = mAnalysis->PitchAt(p, note) && g.detectedNote >= 0.0f && grainSize >= 0.012f &&
                        FrequencyOfNote(g.detectedNote) * grainSize >= 4.0f;
    if (voiced)
      SetupSustainLoop(mSource, g, p, reversed, GrainLoop{mSettings.loopEnabled, mSettings.loopIn, mSettings.loopOut});
  }
}

void GrainVoice::StartGrainLevelAndPan(size_t slot, Grain& g, int32_t head)
{
  const auto headIndex = static_cast<size_t>(head);
  g.fadeRemaining = 0;
  g.followCountdown = 0;
  g.incrementSlew = 0.0f;
  g.fadeLength = std::max(1, SaturatingToInt32(0.003 * static_cast<double>(mSampleRate)));

  float level = mSettings.grainLevel * mSettings.headGain * mSettings.headLevel[headIndex];
  const float dynamicP = mSettings.dynamicProbability;
  const float dynamicR = mSettings.dynamicRange;
  if (dynamicP > 0.0f && dynamicR > 0.0f)
  {
    const float u1 = NextRandom();
    if (dynamicP > u1)
    {
      const float u2 = NextRandom();
      level *= std::clamp((2.0f * u2 - 1.0f) * dynamicR + 1.0f, 0.0f, 2.0f);
    }
  }
  g.level = level;
  g.head = head;
  g.window = mSettings.windowA >= 0 && mSettings.windowA < kNumWindowShapes ? mSettings.windowA : 0;
  g.decay = mSettings.decay;

  const float sp = head == 0 ? mSettings.spread : mSettings.headSpread[headIndex];
  float pn = mSettings.pan;
  if (sp > 0.0f)
  {
    const float u = NextRandom();
    pn += (2.0f * u - 1.0f) * sp;
  }
  g.pan = std::clamp(pn, -1.0f, 1.0f);
  const float angle = (g.pan + 1.0f) * kQuarterPi;
  mPhaseStep[slot] = 1.0f / g.length;
  mPanLeft[slot] = std::cos(angle);
  mPanRight[slot] = std::sin(angle);
}

// The render step instantiates one per trigger mode; any other mode only counts down the staggered heads.
template void GrainVoice::ScheduleSample<kTriggerFree>(BlockSchedule& block);
template void GrainVoice::ScheduleSample<kTriggerClock>(BlockSchedule& block);
template void GrainVoice::ScheduleSample<kTriggerEuclidean>(BlockSchedule& block);
template void GrainVoice::ScheduleSample<-1>(BlockSchedule& block);
