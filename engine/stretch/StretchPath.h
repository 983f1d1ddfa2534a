// What a layer keeps for its stretch path: the engine, the position hand-over, the key-correction glide, the
// stretch filter and the level.
#pragma once

#include "engine/dsp/LevelSmoother.h"
#include "engine/filter/FilterStage.h"
#include "engine/stretch/PitchCorrectionGlide.h"
#include "engine/stretch/StretchEngine.h"

#include <atomic>
#include <cstdint>

struct StretchPath
{
  // Sample-rate preparation: engine rate and heads, the ten filter models per channel, the level at 1.
  void Prepare(float sampleRate);

  StretchEngine engine;
  // Set with every position jump (and by a restart of the path); the next block takes it and restarts the glide.
  std::atomic<bool> positionChanged{false};
  PitchCorrectionGlide glide;
  int64_t fingerprint = -1;  // key, pitch mode and scale of the last block
  FilterStage filter{FilterStageKind::Voice};
  LevelSmoother level;
  StretchParams lastParams;
};
