// How each modulation destination turns its parameter's value and the lanes' sum into the value the engine uses,
// which destinations a parameter re-application restores, and the per-scope activity masks behind that restore.
#pragma once

#include "engine/modulation/ModDestinations.h"

#include <cstdint>

enum class ModScope : uint8_t
{
  Layer,  // moves a field of one layer; lanes are filtered by voice target
  Global,  // moves a field of the output chain or the voice interaction; every lane counts
};

enum class ModRule : uint8_t
{
  None,  // moves nothing (the resonator destinations and the legacy cross-modulation)
  PositionDelta,  // the change of the modulation since the last block moves the play position
  Add,  // clamp(base + scale * m, lo, hi)
  Octaves,  // clamp(base * 2^(scale * m), lo, hi)
  Switch,  // on (1) when base > 0.5 or m > 0.5, else off (0)
  Interaction,  // clamp(base + m, lo, hi), written every block while voice interaction is on, never restored
};

struct ModDestinationRule
{
  ModScope scope;
  ModRule rule;
  float scale;
  float lo;
  float hi;
  bool restores;  // the base parameter is re-applied once when the modulation ends
};

const ModDestinationRule& GetModDestinationRule(int destination);

// The value the destination's engine field takes for the parameter value `base` (in the parameter's own units) and
// the lanes' sum m. For Pitch the caller adds the pitch bend to `base` and quantises the result; for Level `base` is
// a voice's own level, which the voice moves by m itself (VoiceOutputLevel). PositionDelta and None give base
// unchanged.
float ModulatedValue(int destination, float base, float m);

// Bits of the destinations the restore applies to, per scope (bit d = destination d).
uint64_t ModRestoreMask(ModScope scope);

// Which destinations of one scope were modulated in the last block, so that a parameter is re-applied exactly once
// when its modulation ends. Audio thread.
class ModActivity
{
public:
  static constexpr float kThreshold = 1e-5f;

  // m holds this block's sum for each destination; returns the destinations of the scope that were active and are no
  // longer, limited to those that restore.
  uint64_t Update(const float* m, ModScope scope);
  uint64_t Active() const { return mActive; }
  static bool IsActive(float m) { return m > kThreshold || m < -kThreshold; }

private:
  uint64_t mActive = 0;
};
