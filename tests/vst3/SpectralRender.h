// Noise rendered through a hosted instance with both layers' spectral stage on, so that the module runs its FFTs.
#pragma once

#include "params/EParams.h"
#include "tests/vst3/WorkerThreadHost.h"

#include <cmath>
#include <vector>

namespace vst3test
{
// False when the render failed or its output was not finite.
inline bool RendersFiniteWithSpectralStages(WorkerThreadHost& host, int frames)
{
  using Cue = WorkerThreadHost::Cue;
  const std::vector<Cue> cues = {{0, Cue::Kind::Param, kV1SpecOn, 1.}, {0, Cue::Kind::Param, kV2SpecOn, 1.}};
  const WorkerThreadHost::Take take = host.Render(frames, cues, host.Noise());
  if (!take.processed)
    return false;
  for (const auto& channel : take.output)
    for (float x : channel)
      if (!std::isfinite(x))
        return false;
  return true;
}
}  // namespace vst3test
