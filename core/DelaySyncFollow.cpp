// The hand-overs the audio block serves for parameters: the controllers' and the synced delay's, which keeps the
// delay's time when Delay Sync is switched off.
#include "core/TessaloomV2.h"

#include <algorithm>

void TessaloomV2::ServeParamHandOvers(ParamWriter& writer, double seconds)
{
  mHost.ServeHandOvers(writer, seconds);
  FollowDelaySync(writer);
}

void TessaloomV2::FollowDelaySync(ParamWriter& writer)
{
  const bool synced = GetParam(kDelaySync)->Value() > 0.5;
  if (mDelaySyncSeen.exchange(synced) == synced)
    return;
  if (synced)
    return;
  const float tempo = mRouter.State().Tempo();
  for (const int index : {kDelayTimeL, kDelayTimeR})
  {
    const iplug::IParam* param = GetParam(index);
    const float ms = std::clamp(StereoDelay::SyncedTimeMs(static_cast<float>(param->Value()), tempo), 5.f, 2730.f);
    writer.Set(index, param->ToNormalized(ms));
  }
}
