// The sub oscillator.
#include "engine/sub/SubOscillator.h"

#include "engine/dsp/SafeSampleRate.h"

#include <algorithm>
#include <cmath>
#include <numbers>

// Each render call reads the atomic settings once, turns frequency and octave into a phase
// increment per sample, and runs one shape function over the whole block. The phase is kept in [0,
// 1) and stored back afterwards, so consecutive blocks join without a jump. Setters may run beside
// rendering, but preparation writes the plain phase and rate fields and must not overlap it.
static_assert(std::atomic<float>::is_always_lock_free, "the settings are shared with the audio thread");

namespace
{
float OctaveFactor(int octave)
{
  if (octave == -1)
    return 0.5f;
  if (octave == -2)
    return 0.25f;
  return 1.0f;
}

float Sine(float p, float) { return std::sin(2.0f * std::numbers::pi_v<float> * p); }

// Runs from -1 at phase 0 to 1 at 0.5 and back; with no jump in value, it needs no step
// correction.
float Triangle(float p, float) { return p < 0.5f ? 4.0f * p - 1.0f : 3.0f - 4.0f * p; }

// The wrap drops from 1 to -1, so the correction is subtracted: at p = 0 it is -1, giving 0, the
// middle of the jump.
float Saw(float p, float dt) { return 2.0f * p - 1.0f - PolyBlep(p, dt); }

float Square(float p, float dt)
{
  float half = p + 0.5f;  // fmod(p + 0.5, 1) for a phase in [0, 1)
  if (half >= 1.0f)
    half -= 1.0f;
  // The rise at phase 0 adds the correction; the fall at 0.5 subtracts it, read half a cycle on.
  return (p < 0.5f ? 1.0f : -1.0f) + PolyBlep(p, dt) - PolyBlep(half, dt);
}

float Silence(float, float) { return 0.0f; }

float AdvancePhase(float p, float dt)
{
  p += dt;
  if (p >= 1.0f)
  {
    p -= 1.0f;
    // An increment of a whole cycle or more: the same as subtracting 1 until below 1 (each step is exact),
    // without looping once per cycle.
    if (p >= 1.0f)
      p -= std::floor(p);
    if (p >= 1.0f)
      p = 0.0f;
  }
  return p;
}

// The wave is chosen once per block; the loop runs one shape.
template <typename Shape> float RenderShape(Shape shape, float* out, int frames, float level, float p, float dt)
{
  for (int i = 0; i < frames; ++i)
  {
    out[i] = level * shape(p, dt);
    p = AdvancePhase(p, dt);
  }
  return p;
}
}  // namespace

float PolyBlep(float t, float dt)
{
  if (dt <= 0.0f)
    return 0.0f;
  if (t < dt)
  {
    const float x = t / dt;
    return 2.0f * x - x * x - 1.0f;
  }
  if (t > 1.0f - dt)
  {
    // x runs from -1 to 0 just before the wrap: t = 0.995 with dt = 0.01 gives x = -0.5 and a
    // correction of 0.25.
    const float x = (t - 1.0f) / dt;
    return x * x + 2.0f * x + 1.0f;
  }
  return 0.0f;
}

void SubOscillator::Prepare(float sampleRate)
{
  mSampleRate = SafeSampleRate(sampleRate);
  mPhase = 0.0f;
}

void SubOscillator::SetFrequency(float hz)
{
  // Clamping would let a NaN through, so it is rejected first and the old value stays.
  if (std::isfinite(hz))
    mFrequency.store(std::clamp(hz, 1.0f, 20000.0f), std::memory_order_relaxed);
}

void SubOscillator::SetLevel(float level)
{
  if (std::isfinite(level))
    mLevel.store(std::clamp(level, 0.0f, 1.0f), std::memory_order_relaxed);
}

void SubOscillator::SetWave(int wave) { mWave.store(wave, std::memory_order_relaxed); }

void SubOscillator::SetOctave(int octave) { mOctave.store(octave, std::memory_order_relaxed); }

float SubOscillator::Next()
{
  float sample = 0.0f;
  Render(&sample, 1);
  return sample;
}

void SubOscillator::Render(float* out, int frames)
{
  if (frames <= 0)
    return;
  const float level = Level();
  if (level <= 0.0f)
  {
    std::fill(out, out + frames, 0.0f);
    return;
  }
  const float dt = OctaveFactor(Octave()) * Frequency() / mSampleRate;
  switch (Wave())
  {
    case kSine: mPhase = RenderShape(Sine, out, frames, level, mPhase, dt); break;
    case kTriangle: mPhase = RenderShape(Triangle, out, frames, level, mPhase, dt); break;
    case kSaw: mPhase = RenderShape(Saw, out, frames, level, mPhase, dt); break;
    case kSquare: mPhase = RenderShape(Square, out, frames, level, mPhase, dt); break;
    // Unlike a zero level, an unknown wave still advances the phase.
    default: mPhase = RenderShape(Silence, out, frames, level, mPhase, dt); break;
  }
}
