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
constexpr float kMinDensity = 0.1f;
constexpr float kMaxDensity = 512.0f;

// Beats of one speed-sync division (a cycle of the division per head crossing of the buffer).
constexpr float kSpeedDivisionBeats[kSyncDivisionCount] = {
  16.0f, 12.0f,       8.0f, 6.0f,        4.0f,  3.0f,        2.0f,   1.5f,         4.0f / 3.0f, 1.0f,
  0.75f, 2.0f / 3.0f, 0.5f, 1.0f / 3.0f, 0.25f, 1.0f / 6.0f, 0.125f, 1.0f / 12.0f, 0.0625f};

// The index of the tempo-grid step that holds the beat, kept far inside int64 whatever the transport says.
int64_t GridStep(double beat, double period)
{
  const double step = std::floor(beat / std::max(period, 1e-9));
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

void GrainVoice::UpdateEuclidPattern()
{
  euclidPattern.fill(0);
  const int32_t steps = std::min(euclidSteps, kMaxEuclidSteps);
  const int32_t fills = euclidFills;
  if (fills <= 0 || steps <= 0)
    return;
  if (fills >= steps)
  {
    std::fill(euclidPattern.begin(), euclidPattern.begin() + steps, uint8_t{1});
    return;
  }
  // Written by the parameter routing within 0..steps-1; anything else is brought into the pattern.
  const int32_t rotation = ((euclidRotation % steps) + steps) % steps;
  for (int32_t i = 0; i < steps; ++i)
    if ((i * fills) % steps < fills)
      euclidPattern[static_cast<size_t>((i + rotation) % steps)] = 1;
}

float GrainVoice::EffectiveGrainSize() const
{
  if (sizeSync)
    return std::min(std::clamp(SyncedPeriodSeconds(sizeDivision, sizeFeel, tempo), 0.001f, 3.0f), 1.5f);
  return ClampNonFiniteToFallback(size, 0.001f, 3.0f, 0.1f);
}

void GrainVoice::ApplyRatioLock(float* densityInOut, float* sizeInOut) const
{
  const float lap = ClampNonFiniteToFallback(overlap, 1.0f, 8.0f, 3.0f);
  if (ratioMode == kRatioDensitySize && *densityInOut > 0.1f)
    *sizeInOut = std::clamp(lap / *densityInOut, 0.001f, 3.0f);
  else if (ratioMode == kRatioConstOverlap && *sizeInOut > 0.001f)
    *densityInOut = std::clamp(lap / *sizeInOut, kMinDensity, kMaxDensity);
}

GrainVoice::BlockSchedule GrainVoice::SetUpSchedule() const
{
  BlockSchedule block;
  block.heads = std::clamp(headCount, 1, kMaxReadHeads);
  float d = densitySync ? std::clamp(SyncedRateHz(densityDivision, densityFeel, tempo), 1.0f, kMaxDensity)
                        : ClampNonFiniteToFallback(density, kMinDensity, kMaxDensity, 20.0f);
  float s = EffectiveGrainSize();
  ApplyRatioLock(&d, &s);

  if (triggerMode == kTriggerFree && s > 1e-4f)
  {
    const float pool = static_cast<float>(std::min<uint64_t>(poolSize, kGrainPoolSize));
    float budget = pool * kPoolBudget * std::min(1.0f, kBudgetReferenceRate / sampleRate);
    if (filterModel == kHyperionModel)
      budget *= kHyperionBudget;
    budget = std::max(budget, kMinBudget);
    const float perHead = std::max(kMinBudget, budget / static_cast<float>(std::max(1, block.heads)));
    float longest = s;
    if (block.heads >= 2)
      longest = std::max(longest, ClampNonFiniteToFallback(headSize[1], 0.001f, 3.0f, 0.05f));
    if (block.heads >= 3)
      longest = std::max(longest, ClampNonFiniteToFallback(headSize[2], 0.001f, 3.0f, 0.05f));
    d = std::max(kMinDensity, std::min(d, perHead / longest));
  }
  block.density = d;
  block.size = s;
  block.interval = d <= kMinDensity ? sampleRate * 10.0f : sampleRate / d;

  block.sync = densitySync;
  if (block.sync)
  {
    const size_t division = static_cast<size_t>(std::clamp(densityDivision, 0, kSyncDivisionCount - 1));
    const double rate = static_cast<double>(kSyncRateMultipliers[division] * FeelFactor(densityFeel));
    block.period = 1.0 / std::max(rate, 1e-6);
    block.beat = std::isfinite(blockBeat) ? blockBeat : 0.0;
    block.beatsPerSample = std::isfinite(beatsPerSample) && beatsPerSample > 0.0 ? beatsPerSample : 0.0;
    block.step = GridStep(block.beat, block.period);
  }

  if (speedSync)
  {
    const int32_t q = std::clamp(speedDivision, -(kSyncDivisionCount - 1), kSyncDivisionCount - 1);
    float v = 0.0f;
    if (q != 0)
    {
      const int32_t index = std::min(q < 0 ? -q : q, kSyncDivisionCount - 1);
      v = 1.0f / kSpeedDivisionBeats[index] * FeelFactor(speedFeel);
      if (q < 0)
        v = -v;
    }
    block.speed = std::clamp(v, -3.0f, 3.0f);
  }
  else
  {
    block.speed = ClampNonFiniteToFallback(speed, -2.0f, 2.0f, 0.0f);
  }

  const float scanHz = ClampNonFiniteToFallback(scanRate, 0.0f, 5.0f, 0.0f);
  const float scanAmount = ClampNonFiniteToFallback(scanDepth, 0.0f, 0.5f, 0.0f);
  block.scanRate = scanHz > 0.0f && scanAmount > 0.0f ? scanHz : 0.0f;
  return block;
}

void GrainVoice::ScheduleSample(BlockSchedule& block)
{
  for (int32_t h = 1; h < block.heads; ++h)
  {
    int32_t& countdown = staggerCountdown[static_cast<size_t>(h)];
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

  const bool spawnAllowed = gate || ((voiceHold || instrumentVoice) && ampEnvelope.state == kEnvelopeRelease);

  if (triggerMode == kTriggerClock || triggerMode == kTriggerEuclidean)
  {
    int32_t t = 0;
    if (pendingTriggers.load(std::memory_order_relaxed) != 0)
      t = std::max(pendingTriggers.exchange(0), 0);
    const int32_t extra = std::clamp(burst, 1, 16) - 1;
    const int32_t pool = static_cast<int32_t>(std::min<uint64_t>(poolSize, kGrainPoolSize));
    if (triggerMode == kTriggerClock)
    {
      // A trigger that arrives with the gate closed is dropped with its burst, so nothing waits for a gate.
      if (t >= 1 && gate)
      {
        for (int32_t k = 0; k < std::min(t, pool); ++k)
          SpawnGrain(0, 0.0f, block.speed, block.scanRate);
        if (extra >= 1)
        {
          pendingBurst = static_cast<int32_t>(
            std::min<int64_t>(static_cast<int64_t>(pendingBurst) + static_cast<int64_t>(extra) * t, pool));
          burstCounter = 0.0f;
        }
      }
    }
    else
    {
      const int32_t steps = std::clamp(euclidSteps, 1, kMaxEuclidSteps);
      for (int32_t k = 0; k < t; ++k)
      {
        if (euclidPattern[static_cast<size_t>(((euclidStep % steps) + steps) % steps)] != 0 && gate)
        {
          SpawnGrain(0, 0.0f, block.speed, block.scanRate);
          if (extra >= 1)
          {
            pendingBurst = std::min(pendingBurst + extra, pool);
            burstCounter = 0.0f;
          }
        }
        euclidStep = (((euclidStep + 1) % steps) + steps) % steps;
      }
    }
    pendingBurst = std::min(pendingBurst, pool);
    if (pendingBurst >= 1 && gate)
    {
      burstCounter += 1.0f;
      const float spacing = std::max(1.0f, block.size * sampleRate / static_cast<float>(extra + 1));
      while (burstCounter >= spacing && pendingBurst >= 1)
      {
        SpawnGrain(0, burstCounter - spacing, block.speed, block.scanRate);
        pendingBurst -= 1;
        burstCounter -= spacing;
        if (burstCounter < 0.0f)
          burstCounter = 0.0f;
      }
    }
    return;
  }

  if (triggerMode != kTriggerFree)
    return;

  if (block.sync)
  {
    block.beat += block.beatsPerSample;
    const int64_t step = GridStep(block.beat, block.period);
    if (!spawnAllowed)
    {
      clockStep = step;
      return;
    }
    const double bps = block.beatsPerSample;
    const float spacing = bps > 0.0 ? static_cast<float>(block.period / bps) : 0.0f;
    // A jump of the transport far ahead would ask for a burst of catch-up triggers; the pool holds no more.
    if (step - clockStep > kGrainPoolSize)
      clockStep = step - kGrainPoolSize;
    while (clockStep < step)
    {
      clockStep += 1;
      const float lateness =
        bps > 0.0
          ? static_cast<float>(std::max(0.0, (block.beat - static_cast<double>(clockStep) * block.period) / bps))
          : 0.0f;
      Trigger(block, lateness, spacing);
    }
    return;
  }

  if (spawnAllowed && block.density > 0.0f)
  {
    spawnCounter += 1.0f;
    while (spawnCounter >= block.interval)
    {
      Trigger(block, spawnCounter - block.interval, block.interval);
      spawnCounter -= block.interval;
      if (spawnCounter < 0.0f)
        spawnCounter = 0.0f;
    }
  }
}

void GrainVoice::Trigger(const BlockSchedule& block, float lateness, float spacing)
{
  SpawnGrain(0, lateness, block.speed, block.scanRate);
  if (block.heads == 1)
    return;
  const float stagger = ClampNonFiniteToFallback(headStagger, 0.0f, 1.0f, 0.0f);
  const float heads = static_cast<float>(block.heads);
  for (int32_t h = 1; h < block.heads; ++h)
  {
    if (stagger <= 0.0f)
    {
      staggerCountdown[static_cast<size_t>(h)] = -1;
      SpawnGrain(h, lateness, block.speed, block.scanRate);
    }
    else
    {
      const float delay = stagger * static_cast<float>(h) * std::min(spacing / heads, spacing * 0.5f) + 0.5f;
      staggerCountdown[static_cast<size_t>(h)] = std::max(1, SaturatingToInt32(delay));
    }
  }
}

int32_t GrainVoice::FindSlot() const
{
  const auto pool = static_cast<int32_t>(std::min<uint64_t>(poolSize, kGrainPoolSize));
  int32_t oldest = -1;
  float oldestPhase = 0.0f;
  for (int32_t k = 0; k < pool; ++k)
  {
    const Grain& g = grains[static_cast<size_t>(k)];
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
  if (!buffer || !mSourceReady)
    return;
  const int32_t heads = std::clamp(headCount, 1, kMaxReadHeads);
  if (head != 0 && !(head >= 1 && head < heads))
    return;
  const int32_t slot = FindSlot();
  if (slot < 0)
    return;
  const auto headIndex = static_cast<size_t>(head);

  const float rate = sampleRate;
  const float frames = static_cast<float>(mSource.frames);
  const float bufferDuration = frames / mSource.bufferRate;
  const float late = ClampNonFiniteToFallback(lateness, 0.0f, 1.0f, 0.0f);

  const float headPlace = head == 0 ? position : headPosition[headIndex].load(std::memory_order_relaxed);
  float p = frames * ClampNonFiniteToFallback(headPlace, 0.0f, 1.0f, 0.0f);
  if (late > 0.0f && !freeze && gate)
  {
    const float travel = head == 0 ? v : ClampNonFiniteToFallback(headSpeed[headIndex], -2.0f, 2.0f, 0.0f);
    p -= travel / (bufferDuration * rate) * late * frames;
  }

  const float depth = ClampNonFiniteToFallback(scanDepth, 0.0f, 0.5f, 0.0f);
  const float scanHz = ClampNonFiniteToFallback(scanRate, 0.0f, 5.0f, 0.0f);
  if (depth > 0.0f && scanHz > 0.0f)
  {
    float ph = scanPhase;
    if (late > 0.0f && r > 0.0f)
      ph -= r / rate * late;
    ph = std::fmod(ph, 1.0f);
    if (ph < 0.0f)
      ph += 1.0f;
    if (!(ph < 1.0f))
      ph = 0.0f;
    p += std::sin(2.0f * std::numbers::pi_v<float> * ph) * depth * frames;
  }

  const float jitterSeconds = ClampNonFiniteToFallback(jitter, 0.0f, 0.5f, 0.0f);
  if (jitterSeconds > 0.0f)
  {
    const float u = NextRandom();
    p += (2.0f * u - 1.0f) * (jitterSeconds / bufferDuration) * frames;
  }

  const float in = ClampNonFiniteToFallback(loopIn, 0.0f, 1.0f, 0.0f);
  const float out = ClampNonFiniteToFallback(loopOut, 0.0f, 1.0f, 1.0f);
  const bool loopOn = loopEnabled && out - in > 0.001f;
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

  float grainSize =
    head == 0 ? EffectiveGrainSize() : ClampNonFiniteToFallback(headSize[headIndex], 0.001f, 3.0f, 0.05f);
  float lockedDensity = ClampNonFiniteToFallback(density, kMinDensity, kMaxDensity, 20.0f);
  ApplyRatioLock(&lockedDensity, &grainSize);
  if (ratioMode == kRatioConstOverlap)
    density = lockedDensity;

  Grain& g = grains[static_cast<size_t>(slot)];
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
  g.wrapCrossfadeCap = buffer->IsLiveLoop() ? 0.005f * rate : std::clamp(0.05f * g.length, 0.005f * rate, 0.05f * rate);

  GrainPitchSettings settings;
  settings.key = key;
  settings.pitchMode = pitchMode;
  settings.varMode = varMode;
  settings.varRange = varRange;
  settings.varDirection = varDirection;
  settings.varScale = varScale;
  settings.noteMode = noteMode;
  settings.strictKey = strictKey;
  settings.pitchProbability = ClampNonFiniteToFallback(pitchProbability, 0.0f, 1.0f, 0.0f);
  GrainPitchState pitchState{pitchProbabilityAccumulator, rngState};
  const float offset = head == 0 ? 0.0f : ClampNonFiniteToFallback(headPitch[headIndex], -24.0f, 24.0f, 0.0f);
  StartGrainPitch(mSource, settings, pitchState, head, offset, glideCurrent, p, grainSize, g);
  pitchProbabilityAccumulator = pitchState.probabilityAccumulator;
  rngState = pitchState.rngState;
  const bool reversed = ClampNonFiniteToFallback(reverseProbability, 0.0f, 1.0f, 0.0f) > NextRandom();
  if (reversed)
    g.increment = -g.increment;

  if (noteMode == kNoteModeSustain && analysis)
  {
    // A voiced start: a known note, at least 12 ms and four of its periods in the grain.
    float note = 0.0f;
    const bool voiced = analysis->PitchAt(p, note) && g.detectedNote >= 0.0f && grainSize >= 0.012f &&
                        FrequencyOfNote(g.detectedNote) * grainSize >= 4.0f;
    if (voiced)
      SetupSustainLoop(mSource, g, p, reversed, GrainLoop{loopEnabled, in, out});
  }

  g.fadeRemaining = 0;
  g.followCountdown = 0;
  g.incrementSlew = 0.0f;
  g.fadeLength = std::max(1, SaturatingToInt32(0.003 * static_cast<double>(rate)));

  float level = ClampNonFiniteToFallback(grainLevel, 0.0f, 1.0f, 0.0f) *
                ClampNonFiniteToFallback(headGain, 0.0f, 1.0f, 1.0f) *
                ClampNonFiniteToFallback(headLevel[headIndex], 0.0f, 1.0f, 1.0f);
  const float dynamicP = ClampNonFiniteToFallback(dynamicProbability, 0.0f, 1.0f, 0.0f);
  const float dynamicR = ClampNonFiniteToFallback(dynamicRange, 0.0f, 1.0f, 0.0f);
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
  g.window = windowA >= 0 && windowA < kNumWindowShapes ? windowA : 0;
  g.decay = ClampNonFiniteToFallback(decay, 0.1f, 15.0f, 5.0f);

  const float sp = ClampNonFiniteToFallback(head == 0 ? spread : headSpread[headIndex], 0.0f, 1.0f, 0.0f);
  float pn = ClampNonFiniteToFallback(pan, -1.0f, 1.0f, 0.0f);
  if (sp > 0.0f)
  {
    const float u = NextRandom();
    pn += (2.0f * u - 1.0f) * sp;
  }
  g.pan = std::clamp(pn, -1.0f, 1.0f);
  const float angle = (g.pan + 1.0f) * kQuarterPi;
  mPhaseStep[static_cast<size_t>(slot)] = 1.0f / g.length;
  mPanLeft[static_cast<size_t>(slot)] = std::cos(angle);
  mPanRight[static_cast<size_t>(slot)] = std::sin(angle);
}
