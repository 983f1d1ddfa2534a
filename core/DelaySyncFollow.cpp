// Delay Sync's follow: when the sync is switched off, the delay keeps the time its synced division gave it.
#include "core/TessaloomV2.h"

#include <algorithm>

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
