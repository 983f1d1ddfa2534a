// The ladder-model factory and the per-model cutoff and resonance limits.
#include "engine/filter/LadderFilter.h"

#include "engine/dsp/SafeSampleRate.h"
#include "engine/filter/CytomicSvfMoog.h"
#include "engine/filter/DaisyLadderMoog.h"
#include "engine/filter/HyperionMoog.h"
#include "engine/filter/ImprovedMoog.h"
#include "engine/filter/KrajeskiMoog.h"
#include "engine/filter/MicrotrackerMoog.h"
#include "engine/filter/OberheimVariationMoog.h"
#include "engine/filter/RKSimulationMoog.h"
#include "engine/filter/StilsonMoog.h"

#include <array>

LadderFilterBase::LadderFilterBase(float sampleRate) : mSampleRate(SafeSampleRate(sampleRate)) {}

void LadderFilterBase::ProcessPair(LadderFilterBase& right, float& leftSample, float& rightSample)
{
  Process(&leftSample, 1);
  right.Process(&rightSample, 1);
}

void LadderFilterBase::SetCutoffPair(LadderFilterBase& right, float cutoff)
{
  SetCutoff(cutoff);
  right.SetCutoff(cutoff);
}

std::unique_ptr<LadderFilterBase> MakeLadderFilter(int modelIndex, float sampleRate)
{
  switch (modelIndex)
  {
    case 0:
    case 3:  // "Legacy" is the Stilson model again
      return std::make_unique<StilsonMoog>(sampleRate);
    case 1: return std::make_unique<MicrotrackerMoog>(sampleRate);
    case 2: return std::make_unique<KrajeskiMoog>(sampleRate);
    case 4: return std::make_unique<OberheimVariationMoog>(sampleRate);
    case 5: return std::make_unique<ImprovedMoog>(sampleRate);
    case 6: return std::make_unique<RKSimulationMoog>(sampleRate);
    case 7: return std::make_unique<HyperionMoog>(sampleRate);
    case 8: return std::make_unique<DaisyLadderMoog>(sampleRate);
    default: return std::make_unique<CytomicSvfMoog>(sampleRate);
  }
}

FilterModelLimits GetFilterModelLimits(int modelIndex)
{
  // Each model's cutoff and resonance ceiling keeps it stable and keeps its resonance short of a runaway.
  static constexpr std::array<FilterModelLimits, kFilterModelCount> kLimits = {{
    {0.45f, 0.95f},  // Stilson
    {0.45f, 0.92f},  // Microtracker
    {0.45f, 0.93f},  // Krajeski
    {0.45f, 0.95f},  // Legacy
    {0.40f, 0.86f},  // Oberheim
    {0.40f, 0.82f},  // Improved
    {0.35f, 0.55f},  // RKSimulation
    {0.42f, 0.88f},  // Hyperion
    {0.45f, 0.95f},  // DaisyLadder
    {0.49f, 1.0f},  // CytomicSVF
  }};
  if (modelIndex < 0 || modelIndex >= kFilterModelCount)
    return {0.45f, 1.0f};
  return kLimits[static_cast<size_t>(modelIndex)];
}
