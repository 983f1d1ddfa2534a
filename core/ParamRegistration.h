// Registration of the parameter table with the framework, and the tempo-sync twin lookup.
#pragma once

#include "platform/iplug/IPluginBase.h"

// Initialises every framework parameter from the table, through the typed initialiser of its kind.
void RegisterParams(iplug::IPluginBase& plug, bool effectEdition);

// The parameter a controller really addresses when it names paramIdx: a twin base's synced division while the
// base's sync toggle is on (0.5 or more), otherwise paramIdx itself. Any thread.
int GetTempoSyncedParam(int paramIdx, const iplug::IPluginBase& plug);
