// For fuzz targets that keep one plug-in until the process exits.
#pragma once

#include "params/ParamIds.h"
#include "platform/pffft/pffft.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

// The plug-in's threads (the pitch tracker on the FFT adapter, the controller poll looking parameter ids up) may
// still run while exit destroys statics, until the plug-in's own destructor joins them. Statics destroyed in the
// reverse order of their making, those threads' ones are made here, before the plug-in, so they outlive it.
inline void MakeStaticsThePlugInsThreadsUse()
{
  pffft_destroy_setup(pffft_new_setup(64, PFFFT_REAL));
  FindParamIdByString("");
}

// The plug-in creates its preset and configuration folders: HOME becomes a fresh folder made from `pattern` (ending
// in XXXXXX), removed at exit, and the XDG folders are cleared so that nothing reaches the real home folder.
inline void UsePrivateHome(const char* pattern)
{
  static std::string home;
  home = pattern;
  if (mkdtemp(home.data()) == nullptr)
    std::abort();
  std::atexit([] { std::filesystem::remove_all(home); });
  setenv("HOME", home.c_str(), 1);
  for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_DATA_DIRS"})
    unsetenv(variable);
}
