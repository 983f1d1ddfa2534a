// The idle tick's part in the synced delay: keeping the delay's time when Delay Sync is switched off.
#include "core/TessaloomV2.h"

#include <algorithm>

void TessaloomV2::FollowDelaySync()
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
    SetParameterValue(index, param->ToNormalized(ms));
  }
}
