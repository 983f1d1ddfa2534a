// Shared helpers of the reverb tests: denormal flushing, deterministic noise, rendering and decay measurement.
#pragma once

#include "engine/reverb/ReverbSection.h"
#include "tests/engine/EngineRate.h"

#include <cmath>
#include <cstdint>
#include <vector>
#include <xmmintrin.h>

namespace reverbtest
{
// The audio thread runs with flush-to-zero and denormals-are-zero; decaying tails crawl without them.
class FlushDenormals
{
public:
  FlushDenormals() : mSaved(_mm_getcsr()) { _mm_setcsr(mSaved | 0x8040); }
  ~FlushDenormals() { _mm_setcsr(mSaved); }
  FlushDenormals(const FlushDenormals&) = delete;
  FlushDenormals& operator=(const FlushDenormals&) = delete;

private:
  unsigned mSaved;
};

// White noise in -1..1 from a fixed seed.
class Noise
{
public:
  explicit Noise(uint32_t seed = 1) : mState(seed) {}
  float Next()
  {
    mState = mState * 1664525u + 1013904223u;
    return static_cast<float>(mState >> 8) * (1.0f / 8388608.0f) - 1.0f;
  }

private:
  uint32_t mState;
};

struct SectionSettings
{
  int mode = ReverbSection::kStormy;
  double size = 0.5;
  double damping = 0.5;
  double width = 1.0;
  double shimmer = 0.5;
  double freeze = 0.0;
  double tone = 0.0;
};

inline void ApplySettings(ReverbSection& section, const SectionSettings& s)
{
  section.SetMode(s.mode);
  section.SetSize(s.size);
  section.SetDamping(s.damping);
  section.SetWidth(s.width);
  section.SetShimmer(s.shimmer);
  section.SetFreeze(s.freeze);
  section.SetTone(s.tone);
}

// A prepared section returning the wet signal alone, as the plug-in runs it.
inline void Configure(ReverbSection& section, const SectionSettings& s, float rate = kRate)
{
  ApplySettings(section, s);
  section.Prepare(rate);
  section.SetWetMix(1.0f);
}

// Per-sample energy (left² + right²) of the response to a unit impulse on both channels.
inline std::vector<double> ImpulseEnergy(ReverbSection& section, int frames)
{
  std::vector<double> energy(frames);
  for (int i = 0; i < frames; ++i)
  {
    float l = i == 0 ? 1.0f : 0.0f;
    float r = l;
    section.Process(l, r);
    energy[i] = std::isfinite(l) && std::isfinite(r) ? double(l) * double(l) + double(r) * double(r) : double(NAN);
  }
  return energy;
}

// Energy decay rate in dB per second from the backward-integrated energy curve, between its -5 dB and -25 dB
// points (the range a T20 reverberation time uses). Returns 0 when the curve never falls that far.
inline double DecayRateDbPerSecond(const std::vector<double>& energy, double rate = kRate)
{
  std::vector<double> remaining(energy.size() + 1, 0.0);
  for (size_t i = energy.size(); i-- > 0;)
    remaining[i] = remaining[i + 1] + energy[i];
  const double total = remaining[0];
  if (!(total > 0.0))
    return 0.0;
  auto crossing = [&](double db) -> double
  {
    const double level = total * std::pow(10.0, db / 10.0);
    for (size_t i = 0; i < energy.size(); ++i)
      if (remaining[i] < level)
        return static_cast<double>(i);
    return -1.0;
  };
  const double t5 = crossing(-5.0);
  const double t25 = crossing(-25.0);
  if (t5 < 0.0 || t25 <= t5)
    return 0.0;
  return 20.0 / ((t25 - t5) / rate);
}
}  // namespace reverbtest
