// The sound engine's objects that the plug-in owns, as the parts that route into them and run them reach them.
#pragma once

#include "engine/delay/StereoDelay.h"
#include "engine/filter/FilterStage.h"
#include "engine/interaction/VoiceInteraction.h"
#include "engine/layer/LayerEngine.h"
#include "engine/modulation/LayerMacro.h"
#include "engine/modulation/ModulationEngine.h"
#include "engine/output/Compressor.h"
#include "engine/output/OutputChain.h"
#include "engine/reverb/ReverbSection.h"
#include "engine/sub/SubOscillator.h"

#include <array>

struct EngineObjects
{
  LayerEngine& engine;
  SubOscillator& sub;
  FilterStage& masterFilter;
  Compressor& compressor;
  VoiceInteraction& interaction;
  std::array<LayerMacro, 2>& macros;
  StereoDelay& delay;
  ReverbSection& reverb;
  ModulationEngine& modulation;
  OutputChain& output;
};
