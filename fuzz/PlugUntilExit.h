// For fuzz targets that keep one plug-in until the process exits.
#pragma once

#include "params/ParamIds.h"
#include "platform/pffft/pffft.h"

// The plug-in's threads (the pitch tracker on the FFT adapter, the controller poll looking parameter ids up) may
// still run while exit destroys statics, until the plug-in's own destructor joins them. Statics destroyed in the
// reverse order of their making, those threads' ones are made here, before the plug-in, so they outlive it.
inline void MakeStaticsThePlugInsThreadsUse()
{
  pffft_destroy_setup(pffft_new_setup(64, PFFFT_REAL));
  FindParamIdByString("");
}
