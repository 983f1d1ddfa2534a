// The sub oscillator.
#include "engine/SubOscillator.h"

#include "engine/SafeSampleRate.h"

#include <algorithm>
#include <cmath>

namespace
{
// Any octave other than -1 or -2 leaves the frequency as it is.
float OctaveFactor(int octave)
{
  if (octave == -1)
    return 0.5f;
  if (octave == -2)
    return 0.25f;
  return 1.0f;
}

float Waveform(int wave, float p, float dt)
{
  switch (wave)
  {
  case SubOscillator::kSine:
    return std::sin(2.0f * 3.1415927f * p);
  case SubOscillator::kTriangle:
    // Rises from -1 at p = 0 to 1 at 0.5, then falls back. It has no jump, so it needs no
    // correction.
    return p < 0.5f ? 4.0f * p - 1.0f : 3.0f - 4.0f * p;
  case SubOscillator::kSaw:
    return 2.0f * p - 1.0f - PolyBlep(p, dt);
  case SubOscillator::kSquare:
    // The square jumps up at 0 and down at 0.5, so the second correction is shifted by half a
    // cycle and subtracted.
    return (p < 0.5f ? 1.0f : -1.0f) + PolyBlep(p, dt) - PolyBlep(std::fmod(p + 0.5f, 1.0f), dt);
  default:
    return 0.0f;
  }
}

float AdvancePhase(float p, float dt)
{
  // The same as subtracting 1 while p ≥ 1 (every step is exact), without looping dt times for large increments.
  p += dt;
  p -= std::floor(p);
  return p < 1.0f ? p : 0.0f;
}
} // namespace

// Smooths a jump at the phase wrap over one sample step on each side. At t = 0 it gives -1, so the
// saw there is -1 + 1 = 0, the middle of its jump.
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
  // A non-finite value is ignored and the previous frequency stays.
  if (std::isfinite(hz))
    mFrequency.store(std::clamp(hz, 1.0f, 20000.0f), std::memory_order_relaxed);
}

void SubOscillator::SetLevel(float level)
{
  if (std::isfinite(level))
    mLevel.store(std::clamp(level, 0.0f, 1.0f), std::memory_order_relaxed);
}

void SubOscillator::SetWave(int wave)
{
  mWave.store(wave, std::memory_order_relaxed);
}

void SubOscillator::SetOctave(int octave)
{
  mOctave.store(octave, std::memory_order_relaxed);
}

float SubOscillator::Next()
{
  float sample = 0.0f;
  Render(&sample, 1);
  return sample;
}

// Parameters are read once per call, so changes land on buffer boundaries. At level zero the phase
// stands still and later resumes from there.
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
  const int wave = Wave();
  const float dt = OctaveFactor(Octave()) * Frequency() / mSampleRate;
  float p = mPhase;
  for (int i = 0; i < frames; ++i)
  {
    out[i] = level * Waveform(wave, p, dt);
    p = AdvancePhase(p, dt);
  }
  mPhase = p;
}
