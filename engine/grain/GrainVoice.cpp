// The grain voice's controls: construction, preparation, gate, pitch, positions, loop, heads, filter, display.
#include "engine/grain/GrainVoice.h"

#include "engine/dsp/Clamps.h"
#include "engine/dsp/SafeSampleRate.h"
#include "engine/grain/GrainWindows.h"
#include "engine/grain/PitchQuantisation.h"
#include "storage/SampleBuffer.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kStopFadeSeconds = 0.005f;

float Wrapped01(float x)
{
  float w = std::fmod(x, 1.0f);
  if (w < 0.0f)
    w += 1.0f;
  // fmod of a tiny negative number plus 1 rounds to exactly 1.
  return w < 1.0f ? w : 0.0f;
}
}  // namespace

GrainVoice::GrainVoice()
{
  filter.RequestModel(filterModel);
  filter.Prepare(sampleRate);
  UpdateFilter();
  UpdateEuclidPattern();
}

void GrainVoice::Prepare(float rate)
{
  sampleRate = SafeSampleRate(rate);
  spawnCounter = 0.0f;
  pendingBurst = 0;
  burstCounter = 0.0f;
  activeGrains = 0;
  ClearGrains();
  RebuildFilter();
  filter.Prepare(sampleRate);
  UpdateFilter();
  filterWet = 0.0f;
  for (Envelope* e : {&filterEnvelope, &spareEnvelope, &ampEnvelope})
  {
    e->sampleRate = sampleRate;
    e->Clear();
  }
  glideCurrent = glideTarget = pitchRatio;
  gate = false;
  ampValue = 0.0f;
}

void GrainVoice::ClearGrains()
{
  for (Grain& g : grains)
    g = Grain{};
  for (int32_t h = 0; h < kMaxReadHeads; ++h)
    staggerCountdown[static_cast<size_t>(h)] = -1;
  stopFadeRemaining = 0;
}

void GrainVoice::SetGate(bool on)
{
  if (on)
  {
    gate = true;
    // The interval is the one of the block that renders the gate: settings restored or changed since the last
    // block (a state load) would otherwise delay the first grain by the old interval.
    firstGrainDue = true;
    // The envelopes restart from 0, so grains still fading from the last gate off go with no jump.
    if (stopFadeRemaining > 0)
      ClearGrains();
    filterEnvelope.Start();
    spareEnvelope.Start();
    ampEnvelope.Start();
    return;
  }
  gate = false;
  pitchProbabilityAccumulator = 0.0f;
  pendingBurst = 0;
  burstCounter = 0.0f;
  if (!voiceHold && !instrumentVoice)
  {
    spawnCounter = 0.0f;
    // Cleared at once, the sounding grains would jump to silence (a click): Render fades them, then clears them.
    for (int32_t h = 0; h < kMaxReadHeads; ++h)
      staggerCountdown[static_cast<size_t>(h)] = -1;
    if (stopFadeRemaining == 0)
    {
      stopFadeLength = std::max(1, static_cast<int32_t>(SafeSampleRate(sampleRate) * kStopFadeSeconds));
      stopFadeRemaining = stopFadeLength;
    }
  }
  filterEnvelope.Release();
  spareEnvelope.Release();
  ampEnvelope.Release();
}

bool GrainVoice::IsSounding() const
{
  return gate || activeGrains != 0 || stopFadeRemaining != 0 || pendingBurst != 0 ||
         pendingTriggers.load(std::memory_order_relaxed) != 0 || !filterEnvelope.Idle() || !spareEnvelope.Idle() ||
         !ampEnvelope.Idle();
}

float GrainVoice::SetPitch(float semitones)
{
  if (!std::isfinite(semitones))
    return pitchRatio;
  const float q = QuantizePitchToScale(std::clamp(semitones, -24.0f, 24.0f), pitchMode, varScale);
  const float ratio = std::exp2(q / 12.0f);
  pitchRatio = ratio;
  glideTarget = ratio;
  if (!(glideTime > 0.001f))
    glideCurrent = ratio;
  return ratio;
}

void GrainVoice::SetPosition(float x)
{
  if (!std::isfinite(x))
    return;
  position = std::clamp(x, 0.0f, 1.0f);
  for (int32_t h = 1; h < std::clamp(headCount.Load(), 1, kMaxReadHeads); ++h)
    headPosition[static_cast<size_t>(h)].store(position, std::memory_order_relaxed);
}

void GrainVoice::MovePosition(float delta)
{
  if (!std::isfinite(delta))
    return;
  const float old = position;
  const float moved = std::clamp(old + delta, 0.0f, 1.0f);
  position = moved;
  for (int32_t h = 1; h < std::clamp(headCount.Load(), 1, kMaxReadHeads); ++h)
  {
    auto& head = headPosition[static_cast<size_t>(h)];
    head.exchange(WrapToLoop(head.load(std::memory_order_relaxed) + (moved - old)));
  }
}

void GrainVoice::SetLoopEnabled(bool enabled)
{
  loopEnabled = enabled;
  if (loopEnabled && loopOut - loopIn > 0.001f)
    position = WrapToLoop(position);
}

void GrainVoice::SetLoopIn(float x)
{
  if (!std::isfinite(x))
    return;
  loopIn = std::clamp(x, 0.0f, 1.0f);
  if (loopEnabled && loopOut - loopIn > 0.001f)
    position = WrapToLoop(position);
}

void GrainVoice::SetLoopOut(float x)
{
  if (!std::isfinite(x))
    return;
  loopOut = std::clamp(x, 0.0f, 1.0f);
  if (loopEnabled && loopOut - loopIn > 0.001f)
    position = WrapToLoop(position);
}

float GrainVoice::WrapToRange(float x, float lo, float hi)
{
  if (!(hi - lo > 1e-6f))
    return lo;
  if (!std::isfinite(x))
    return lo;
  float r = std::fmod(x - lo, hi - lo);
  if (r < 0.0f)
    r += hi - lo;
  return lo + r;
}

float GrainVoice::WrapToLoop(float x) const
{
  const float in = ClampNonFiniteToFallback(loopIn, 0.0f, 1.0f, 0.0f);
  const float out = ClampNonFiniteToFallback(loopOut, 0.0f, 1.0f, 1.0f);
  return WrapPosition(x, loopEnabled && out - in > 0.001f, in, out);
}

float GrainVoice::WrapPosition(float x, bool looped, float in, float out)
{
  if (looped)
    return WrapToRange(x, in, out);
  if (!std::isfinite(x))
    return 0.0f;
  // Where fmod would give x back unchanged.
  if (x >= 0.0f && x < 1.0f)
    return x;
  return Wrapped01(x);
}

void GrainVoice::SetHeadSize(int32_t head, float seconds)
{
  if ((head == 1 || head == 2) && std::isfinite(seconds))
    headSize[static_cast<size_t>(head)] = std::clamp(seconds, 0.001f, 3.0f);
}

void GrainVoice::SetHeadSpeed(int32_t head, float value)
{
  if ((head == 1 || head == 2) && std::isfinite(value))
    headSpeed[static_cast<size_t>(head)] = std::clamp(value, -2.0f, 2.0f);
}

void GrainVoice::SetHeadPitch(int32_t head, float semitones)
{
  if ((head == 1 || head == 2) && std::isfinite(semitones))
    headPitch[static_cast<size_t>(head)] = std::clamp(semitones, -24.0f, 24.0f);
}

void GrainVoice::SetHeadCount(int32_t count)
{
  headCount = std::clamp(count, 1, kMaxReadHeads);
  for (int32_t h = 1; h < headCount; ++h)
    headPosition[static_cast<size_t>(h)].store(position, std::memory_order_relaxed);
  headGain = headCount >= 2 ? 1.0f / std::sqrt(static_cast<float>(headCount)) : 1.0f;
}

void GrainVoice::SetMorph(float amount)
{
  if (std::isfinite(amount))
    morphAmount = std::clamp(amount, 0.0f, 1.0f);
}

void GrainVoice::SetMorphRate(float hz)
{
  if (std::isfinite(hz))
    morphRate = std::clamp(hz, 0.0f, 5.0f);
}

void GrainVoice::RebuildFilter() { filter.RequestModel(std::clamp(filterModel.Load(), 0, kFilterModelCount - 1)); }

void GrainVoice::UpdateFilter()
{
  filter.SetCutoff(cutoff);
  filter.SetResonance(resonance);
  filter.SetDrive(drive);
}

void GrainVoice::SetFilterResonance(float r)
{
  if (!std::isfinite(r))
    return;
  resonance = std::max(std::min(r, 1.0f), 0.0f);
  UpdateFilter();
}

float GrainVoice::NextRandom() { return ::NextRandom(rngState); }

int GrainVoice::CollectGrainDisplay(GrainDisplayInfo* out, int max) const
{
  if (!buffer || !out || max <= 0)
    return 0;
  const uint64_t frameCount = buffer->ReadableFrames();
  if (frameCount == 0)
    return 0;
  const float frames32 = static_cast<float>(frameCount);
  const float tiltNow = ClampNonFiniteToFallback(tilt, 0.0f, 1.0f, 0.5f);
  const float curveNow = ClampNonFiniteToFallback(curve, 0.0f, 1.0f, 0.5f);
  const float sidesNow = ClampNonFiniteToFallback(sides, 0.0f, 1.0f, 0.5f);
  const bool shaped = IsWindowShaped(tiltNow, curveNow, sidesNow);
  const float morph = windowMorph ? ClampNonFiniteToFallback(effectiveMorph, 0.0f, 1.0f, 0.0f) : 0.0f;
  const int32_t requestedB = windowB;
  const int32_t shapeB = requestedB >= 0 && requestedB < kNumWindowShapes ? requestedB : 0;
  int count = 0;
  for (const Grain& g : grains)
  {
    if (count >= max)
      break;
    if (!g.active)
      continue;
    GrainDisplayInfo& info = out[count++];
    const float centre = g.sustainLength > 0.0f ? g.sustainBoundary - 0.5f * g.sustainLength : g.readPosition;
    info.centre = centre / frames32;
    info.phase = g.phase;
    info.window = WindowValue(g.window, g.phase, g.level, g.decay, shaped, tiltNow, curveNow, sidesNow);
    if (morph > 1e-4f)
      info.window +=
        (WindowValue(shapeB, g.phase, g.level, g.decay, shaped, tiltNow, curveNow, sidesNow) - info.window) * morph;
    info.pan = g.pan;
    info.increment = g.increment;
    info.length = g.length / frames32;
    info.head = g.head;
  }
  return count;
}
