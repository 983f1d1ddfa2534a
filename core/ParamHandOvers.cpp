// The hand-overs the audio block serves for other threads that set parameters, or the idle tick in its stead while
// the host is not processing: the controllers' changes and Delay Sync's follow.
#include "core/TessaloomV2.h"

void TessaloomV2::ServeParamHandOvers(ParamWriter& writer, double seconds)
{
  mHost.ServeHandOvers(writer, seconds);
  FollowDelaySync(writer);
}
