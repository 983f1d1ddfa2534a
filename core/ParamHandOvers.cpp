// The hand-overs the audio block serves for other threads that set parameters, or the idle tick in its stead while
// the host is not processing: the controllers' changes and Delay Sync's follow, then the host told where the
// controllers' moves that settled end.
#include "core/TessaloomV2.h"

#include <algorithm>
#include <cmath>

namespace
{
// A controller's moves settle once none came for this long: a pause in a hand's gesture, longer than the gaps of
// 40 to 200 ms between the messages of a slow turn of a knob, so that the host is told a turn once, where it ends;
// still well inside a bar, so the host hears the end soon after the hand stops. What this cannot stop: a host passing
// told values back late brings an older end back as a value of its own once the next end was told, and plays it
// again. Steps 0.3 to 0.5 s apart whose echoes come 0.3 to 1 s late step the parameter back, and an echo a second late
// can leave it at an earlier end.
constexpr double kMovesSettleSeconds = 0.25;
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
