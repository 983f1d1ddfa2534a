// The plug-in's settings record for the framework, per edition.
#pragma once

#include "platform/iplug/Config.h"
#include "platform/iplug/IPlugConstants.h"

using PluginConfig = iplug::Config;

inline constexpr int kNumPresets = 9;

// nParams and nPresets as given (the plug-in passes kNumParams and kNumPresets); everything else from the edition.
PluginConfig MakeConfig(int nParams, int nPresets, iplug::EEdition edition);
