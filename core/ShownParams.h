// The parameter values the open editor shows, so that the idle tick finds every value that moved since, whoever
// moved it: the host in or out of its process call, a controller, a restore, a preset, the plug-in's own rules.
// UI thread only; it reads the parameters' atomic values and asks nothing of the audio thread.
#pragma once

#include "platform/iplug/IPluginBase.h"

#include <vector>

class ShownParams
{
public:
  // The editor shows every value as it stands now (it was just built, or refreshed in full).
  void ShowAll(const iplug::IPluginBase& plug);
  // The editor shows this one's value already (its own edit).
  void Shown(const iplug::IPluginBase& plug, int paramIdx);
  // Fills `moved` with the parameters whose value differs from the one shown, in index order, and counts their
  // values as shown from now on.
  void TakeMoved(const iplug::IPluginBase& plug, std::vector<int>& moved);

private:
  std::vector<double> mValues;
};
