// The hand-overs the audio block serves for other threads that set parameters, or the idle tick in its stead while
// the host is not processing: the controllers' changes and Delay Sync's follow, then the host told where the
// controllers' moves that settled end.
#include "core/TessaloomV2.h"

#include <algorithm>
#include <cmath>

namespace
{
// A controller's moves settle once none came for this long: longer than the gaps between the messages of one turn
// of a knob, short enough that the host hears the end within the gesture's blink.
constexpr double kMovesSettleSeconds = 0.03;
}  // namespace

void TessaloomV2::ServeParamHandOvers(ParamWriter& writer, double seconds)
{
  mHost.ServeHandOvers(writer, seconds);
  FollowDelaySync(writer);
  // Counted in processed frames, so a render faster or slower than real time settles by its own time and the end
  // reaches the host within it.
  const double rate = std::max(GetSampleRate(), 1.);
  SettleOwnMoves(std::llround(kMovesSettleSeconds * rate), std::llround(seconds * rate), mAudioSide.StandsInOnCaller(),
                 [&](int paramIdx) { writer.Tell(paramIdx); });
}
