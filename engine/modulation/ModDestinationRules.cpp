// The destination rules of the modulation lanes.
#include "engine/modulation/ModDestinationRules.h"

#include "engine/dsp/Clamps.h"
#include "engine/dsp/SaturatingCast.h"

#include <array>
#include <cfloat>
#include <cmath>

namespace
{
using S = ModScope;
using R = ModRule;

constexpr float kNoCeiling = FLT_MAX;

constexpr std::array<ModDestinationRule, kModDestinationCount> kRules{{
  {S::Layer, R::PositionDelta, 1.0f, 0.0f, 1.0f, false},  // Position
  {S::Layer, R::Add, 3.0f, -2.0f, 2.0f, true},  // Speed
  {S::Layer, R::Add, 24.0f, -24.0f, 24.0f, true},  // Pitch (semitones, before quantising)
  {S::Layer, R::Add, 1.0f, 0.001f, 3.0f, true},  // Size (s)
  {S::Layer, R::Add, 100.0f, 1.0f, kNoCeiling, true},  // Density (Hz, floor only)
  {S::Layer, R::Add, 1.0f, 0.0f, 1.0f, true},  // Tilt
  {S::Layer, R::Add, 1.0f, 0.0f, 1.0f, true},  // Curve
  {S::Layer, R::Add, 1.0f, 0.0f, 1.0f, true},  // Morph Amt
  {S::Layer, R::Add, 20.0f, 0.0f, 5.0f, true},  // Morph Rate
  {S::Layer, R::Octaves, 4.0f, 20.0f, 20000.0f, true},  // Cutoff
  {S::Layer, R::Add, 1.0f, 0.0f, 1.0f, true},  // Resonance
  {S::Layer, R::None, 0.0f, 0.0f, 0.0f, false},  // Chord
  {S::Layer, R::None, 0.0f, 0.0f, 0.0f, false},  // Brightness
  {S::Layer, R::None, 0.0f, 0.0f, 0.0f, false},  // Damping
  {S::Layer, R::None, 0.0f, 0.0f, 0.0f, false},  // Scatter
  {S::Layer, R::None, 0.0f, 0.0f, 0.0f, false},  // Mix
  {S::Layer, R::None, 0.0f, 0.0f, 0.0f, false},  // Note
  {S::Layer, R::Add, 1.0f, 0.0f, 2.0f, false},  // Level: on each voice's own level, written every block
  {S::Layer, R::Add, 1.0f, -1.0f, 1.0f, true},  // Pan
  {S::Layer, R::Add, 1.0f, 0.0f, 1.0f, true},  // Spread
  {S::Global, R::Octaves, 4.0f, 20.0f, 20000.0f, true},  // M.Cutoff
  {S::Global, R::Add, 1.0f, 0.0f, 1.0f, true},  // M.Reso
  {S::Global, R::Add, 1.0f, 0.0f, 1.0f, true},  // Delay Mix
  {S::Global, R::Add, 1.0f, 0.0f, 1.0f, true},  // Reverb Mix
  {S::Global, R::Add, 1.0f, 0.0f, 1.0f, true},  // Reverb Size
  {S::Global, R::Switch, 1.0f, 0.0f, 1.0f, true},  // Rev Freeze
  {S::Layer, R::Add, 24.0f, -24.0f, 24.0f, true},  // Transpose (formant shift, semitones)
  {S::Layer, R::Add, 1.0f, -1.0f, 1.0f, true},  // spectral Tilt
  {S::Layer, R::Add, 1.0f, 0.0f, 1.0f, true},  // Frz Blend
  {S::Layer, R::Add, 1.0f, 0.0f, 1.0f, true},  // Clarity
  {S::Layer, R::Add, 1.0f, -1.0f, 1.0f, true},  // Focus
  {S::Layer, R::Switch, 1.0f, 0.0f, 1.0f, true},  // Freeze
  {S::Layer, R::Add, 1.0f, 0.0f, 1.0f, true},  // Formant Mix
  {S::Layer, R::Add, 1.0f, -1.0f, 1.0f, true},  // Partials
  {S::Layer, R::Add, 1.0f, 0.0f, 1.0f, true},  // Peak Lock
  {S::Layer, R::None, 0.0f, 0.0f, 0.0f, true},  // Cross-Mod (legacy): moves nothing, still restored
  {S::Layer, R::Add, 1.0f, 0.0f, 1.0f, true},  // Scan
  {S::Global, R::Interaction, 1.0f, 0.0f, 1.0f, false},  // Follow
  {S::Global, R::Interaction, 1.0f, 0.0f, 1.0f, false},  // Vocode
  {S::Global, R::Interaction, 1.0f, -1.0f, 1.0f, false},  // Duck
  {S::Global, R::Add, 1.0f, 0.0f, 1.0f, true},  // Comp Thresh
  {S::Global, R::Add, 1.0f, 0.0f, 1.0f, true},  // Comp Ratio
  {S::Global, R::Add, 1.0f, 0.0f, 1.0f, true},  // Comp Attack
  {S::Global, R::Add, 1.0f, 0.0f, 1.0f, true},  // Comp Release
  {S::Global, R::Add, 1.0f, 0.0f, 1.0f, true},  // Comp Makeup
  {S::Global, R::Add, 1.0f, 0.0f, 1.0f, true},  // Comp Mix
}};

constexpr ModDestinationRule kNoRule{S::Global, R::None, 0.0f, 0.0f, 0.0f, false};

constexpr uint64_t RestoreMask(ModScope scope)
{
  uint64_t mask = 0;
  for (size_t d = 0; d < kRules.size(); ++d)
    if (kRules[d].scope == scope && kRules[d].restores)
      mask |= uint64_t(1) << d;
  return mask;
}

constexpr uint64_t kLayerRestore = RestoreMask(S::Layer);
constexpr uint64_t kGlobalRestore = RestoreMask(S::Global);

constexpr uint64_t ScopeMask(ModScope scope)
{
  uint64_t mask = 0;
  for (size_t d = 0; d < kRules.size(); ++d)
    if (kRules[d].scope == scope)
      mask |= uint64_t(1) << d;
  return mask;
}
}  // namespace

const ModDestinationRule& GetModDestinationRule(int destination)
{
  if (destination < 0 || destination >= kModDestinationCount)
    return kNoRule;
  return kRules[size_t(destination)];
}

float ModulatedValue(int destination, float base, float m)
{
  const ModDestinationRule& r = GetModDestinationRule(destination);
  switch (r.rule)
  {
    case R::Add:
    case R::Interaction: return ClampNanToLow(base + r.scale * m, r.lo, r.hi);
    case R::Octaves: return ClampNanToLow(base * std::exp2(r.scale * m), r.lo, r.hi);
    case R::Switch: return base > 0.5f || m > 0.5f ? 1.0f : 0.0f;
    default: return base;
  }
}

uint64_t ModRestoreMask(ModScope scope) { return scope == S::Layer ? kLayerRestore : kGlobalRestore; }

uint64_t ModActivity::Update(const float* m, ModScope scope)
{
  const uint64_t inScope = scope == S::Layer ? ScopeMask(S::Layer) : ScopeMask(S::Global);
  uint64_t now = 0;
  for (int d = 0; d < kModDestinationCount; ++d)
    if (IsActive(m[d]))
      now |= uint64_t(1) << d;
  now &= inScope;
  const uint64_t released = mActive & ~now & ModRestoreMask(scope);
  mActive = now;
  return released;
}
