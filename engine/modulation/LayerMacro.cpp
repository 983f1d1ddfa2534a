// The layer macro and its Morph LFO.
#include "engine/modulation/LayerMacro.h"

#include "engine/delay/DelaySyncDivisions.h"
#include "engine/dsp/Clamps.h"
#include "engine/dsp/SafeSampleRate.h"
#include "engine/dsp/SaturatingCast.h"
#include "engine/modulation/ModulationEngine.h"

#include <algorithm>
#include <cmath>

namespace
{
// Turns one knob and a slow LFO into offsets on a block's grain settings. Apply reads the recorded
// controls, gets a factor of 0..1 per destination from MorphMultipliers, and multiplies it by the
// knob's place on that destination's ramp and by its depth. The sum with the base value is limited
// and handed out, while the amounts go to atomics for display. With knob and rate both idle, Apply
// skips the LFO and hands the base values back.
constexpr float kGolden = 0.618034f;
constexpr float kIdle = 0.001f;

// PitchProb ramps from 0.2 to 0.85, so a macro of 0.525 gives 0.5. The two early returns leave
// only values strictly between the ends, so the divisor is above zero.
float Ramp(const MacroDestinationInfo& d, float v)
{
  if (v <= d.rampStart)
    return 0.0f;
  if (v >= d.rampEnd)
    return 1.0f;
  return (v - d.rampStart) / (d.rampEnd - d.rampStart);
}

float Limit(const MacroDestinationInfo& d, float v) { return ClampNanToLow(v, d.lo, d.hi); }

float Finite(float v, float fallback) { return std::isfinite(v) ? v : fallback; }
}  // namespace

int32_t NormalizedToSyncDivision(float x)
{
  // Written as a negated comparison so that NaN also gives -1. Further up, x = 0.1 gives 0.8 * 15
  // = 12, and everything from 0.5 gives 0.
  if (!(x > 0.001f))
    return -1;
  const float t = (1.0f - std::clamp(2.0f * x, 0.0f, 1.0f)) * 15.0f;
  return std::clamp(RoundToInt32(double(t), 0), 0, 15);
}

LayerMacro::LayerMacro()
{
  for (int d = 0; d < kMacroDestinationCount; ++d)
    mTargets[size_t(d)].store(d != kMacroDensity, std::memory_order_relaxed);
  Reset(48000.0f);
}

void LayerMacro::Reset(float sampleRate)
{
  mSampleRate = SafeSampleRate(sampleRate);
  // The offsets begin 0, 0.618, 0.236, 0.854. Held values and the random state are not touched.
  for (size_t i = 0; i < mPhases.size(); ++i)
    mPhases[i] = std::fmod(float(i) * kGolden, 1.0f);
}

void LayerMacro::SetMacro(float value) { mMacro.store(ClampNanToLow(value, 0.0f, 1.0f), std::memory_order_relaxed); }

void LayerMacro::SetMorphRate(float hz) { mMorphRate.store(ClampNanToLow(hz, 0.0f, 0.5f), std::memory_order_relaxed); }

void LayerMacro::SetMorphSync(bool on) { mMorphSync.store(on, std::memory_order_relaxed); }

void LayerMacro::SetMorphDivision(int32_t division)
{
  mMorphDivision.store(std::clamp(division, 0, kDelaySyncDivisionCount - 1), std::memory_order_relaxed);
}

void LayerMacro::SetMorphShape(int32_t shape) { mMorphShape.store(shape, std::memory_order_relaxed); }

void LayerMacro::SetTarget(int destination, bool on)
{
  if (destination >= 0 && destination < kMacroDestinationCount)
    mTargets[size_t(destination)].store(on, std::memory_order_relaxed);
}

bool LayerMacro::Target(int destination) const
{
  return destination >= 0 && destination < kMacroDestinationCount &&
         mTargets[size_t(destination)].load(std::memory_order_relaxed);
}

float LayerMacro::EffectiveAmount(int destination) const
{
  // Index clamps, so an out-of-range destination reads the nearest valid entry, whereas Target
  // answers false for it.
  return mEffective[Index(destination)].load(std::memory_order_relaxed);
}

float LayerMacro::AddedValue(int destination) const
{
  return mAdded[Index(destination)].load(std::memory_order_relaxed);
}

float LayerMacro::NextHeldValue()
{
  mRandomState = mRandomState * 1664525u + 1013904223u;
  // 15 bits, the range of the C library generator the held values were tuned with.
  return float(mRandomState >> 17) / 32767.0f * 2.0f - 1.0f;
}

void LayerMacro::MorphMultipliers(int frames, double beats, std::array<float, kMacroDestinationCount>& k)
{
  const float rate = mMorphRate.load(std::memory_order_relaxed);
  if (!(rate > kIdle))
  {
    // Factors of 1 leave the knob's push at full strength while the LFO is off.
    k.fill(1.0f);
    return;
  }
  const bool sync = mMorphSync.load(std::memory_order_relaxed);
  const int32_t shape = mMorphShape.load(std::memory_order_relaxed);
  const double divisionBeats = std::max(
    double(kDelaySyncDivisions[size_t(std::clamp(mMorphDivision.load(std::memory_order_relaxed), 0, 15))].beats), 1e-9);
  const double position = std::isfinite(beats) ? beats / divisionBeats : 0.0;
  // Cycles per block: 0.5 Hz over 480 frames at 48000 is 0.005. The LFO therefore moves in block
  // steps.
  const float advance = rate / mSampleRate * float(std::max(frames, 0));

  for (size_t i = 0; i < k.size(); ++i)
  {
    float t = mPhases[i];
    float random = mHeld[i];
    // With sync on, phase and random value follow from the beat position alone, so the same beat
    // gives the same result. The stored phases stand still meanwhile and resume from there when
    // sync goes off.
    if (sync)
    {
      const double offset = double(std::fmod(float(i) * kGolden, 1.0f));
      const double cycles = offset + position;
      t = float(cycles - std::floor(cycles));
      random = ModHash(uint32_t(i) * 40503u - WrappedCycle(cycles) * 1640531535u + 12345u);
    }
    float v = 0.0f;
    switch (shape)
    {
      case kMorphSaw: v = 2.0f * t - 1.0f; break;
      case kMorphSquare: v = t < 0.5f ? 1.0f : -1.0f; break;
      case kMorphRandom: v = random; break;
      default: v = std::sin(6.2831855f * t); break;
    }
    // Maps -1..1 to 0..1, so the LFO can weaken a push but not reverse or exceed it: a saw at t =
    // 0.25 gives -0.5, then 0.25.
    k[i] = v * 0.5f + 0.5f;

    if (!sync)
    {
      float phase = mPhases[i] + advance;
      if (phase >= 1.0f)
      {
        // Subtracting the floor also covers a block longer than a cycle; one new held value is
        // drawn even then.
        phase -= std::floor(phase);
        mHeld[i] = NextHeldValue();
      }
      mPhases[i] = phase;
    }
  }
}

void LayerMacro::Apply(int frames, double beats, const std::array<float, kMacroDestinationCount>& base,
                       MacroOutput& out)
{
  const float v = mMacro.load(std::memory_order_relaxed);
  const float rate = mMorphRate.load(std::memory_order_relaxed);
  if (!(v > kIdle) && !(rate > kIdle))
  {
    for (size_t d = 0; d < kMacroDestinationCount; ++d)
    {
      out.value[d] = d == kMacroDensity ? base[d] : Limit(kMacroDestinations[d], base[d]);
      // Every destination is written here, switched off or not, so earlier pushes are replaced by
      // the base values.
      out.write[d] = true;
      mEffective[d].store(0.0f, std::memory_order_relaxed);
      mAdded[d].store(0.0f, std::memory_order_relaxed);
    }
    return;
  }

  std::array<float, kMacroDestinationCount> k{};
  MorphMultipliers(frames, beats, k);
  for (size_t d = 0; d < kMacroDestinationCount; ++d)
  {
    const MacroDestinationInfo& info = kMacroDestinations[d];
    const bool on = mTargets[d].load(std::memory_order_relaxed);
    const float amount = on ? Ramp(info, v) * k[d] : 0.0f;
    const float added = amount * info.depth;
    out.write[d] = on;
    // PitchProb with ramp 0.5 and factor 0.5 adds 0.25 * 0.6 = 0.15; a base of 0.9 then stops at
    // 1. The published added value stays 0.15, as it is taken before the limit.
    out.value[d] = on ? Limit(info, Finite(base[d], info.lo) + added) : base[d];
    mEffective[d].store(amount, std::memory_order_relaxed);
    mAdded[d].store(on ? added : 0.0f, std::memory_order_relaxed);
  }
}
