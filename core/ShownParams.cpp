// The values the editor shows, compared with the parameters' own at each idle tick.
#include "core/ShownParams.h"

void ShownParams::ShowAll(const iplug::IPluginBase& plug)
{
  mValues.resize(static_cast<size_t>(plug.NParams()));
  for (int i = 0; i < plug.NParams(); ++i)
    mValues[static_cast<size_t>(i)] = plug.GetParam(i)->Value();
}

void ShownParams::Shown(const iplug::IPluginBase& plug, int paramIdx)
{
  // Until ShowAll has sized the values, any index is ignored here.
  if (paramIdx >= 0 && static_cast<size_t>(paramIdx) < mValues.size() && plug.IsValidParamIdx(paramIdx))
    mValues[static_cast<size_t>(paramIdx)] = plug.GetParam(paramIdx)->Value();
}

void ShownParams::TakeMoved(const iplug::IPluginBase& plug, std::vector<int>& moved)
{
  moved.clear();
  // With no baseline of matching size, as before the first ShowAll, the current values become it
  // and nothing is reported as moved.
  if (mValues.size() != static_cast<size_t>(plug.NParams()))
  {
    ShowAll(plug);
    return;
  }
  for (int i = 0; i < plug.NParams(); ++i)
  {
    // Read once: with a second read for the store, a change landing in between would count as
    // shown yet go unreported.
    const double value = plug.GetParam(i)->Value();
    double& shown = mValues[static_cast<size_t>(i)];
    if (value != shown)
    {
      shown = value;
      moved.push_back(i);
    }
  }
}
