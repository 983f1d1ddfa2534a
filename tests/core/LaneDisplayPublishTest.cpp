// The modulation lanes' outputs and step positions that the audio block publishes for the lane display.
#include "tests/core/PlugFixture.h"

#include "params/EParams.h"
#include "tests/core/TessaloomV2Probe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <set>
#include <thread>

namespace
{
TEST(LaneDisplayPublish, ConcurrentReadsSeeWholeLanesWhileBlocksRender)
{
  PlugUnderTest p;
  // Lanes lie kLaneParamStride apart in the parameter list, so lane 1 is one stride on and lane 2
  // two. Each gets a different kind of source.
  const int lfo = kLane0Source;
  const int seq = kLane0Source + kLaneParamStride;
  const int euclid = kLane0Source + 2 * kLaneParamStride;
  p.Set(lfo, kModSourceLfo);
  // The parameters here are reached by their offset within a lane, so reordering them in the enum
  // would silently set others.
  p.Set(lfo + 4, 20.);
  p.Set(seq, kModSourceStepSeq);
  p.Set(euclid, kModSourceEuclidLfo);
  for (int lane : {1, 2})
    p.Set(kLane0Sync + lane * kLaneExtStride + 2, 20.);
  // Steps alternate between 0.5 and -0.5, so neighbouring steps of lane 1 differ.
  for (int s = 0; s < 8; ++s)
    p.Set(kLane0Sync + kLaneExtStride + 7 + s, s % 2 == 0 ? 0.5 : -0.5);

  std::atomic<bool> done{false};
  // The reader thread alone fills these sets; the test reads them after the join.
  std::set<int32_t> seenSequencerSteps;
  std::set<float> seenLfoOutputs;
  bool inRange = true;
  std::thread reader(
    [&]
    {
      while (!done.load(std::memory_order_acquire))
        for (int lane = 0; lane < ModulationEngine::kLanes; ++lane)
        {
          const ModulationEngine::LaneDisplay shown = TessaloomV2Probe::Modulation(p.plug).PublishedLaneDisplay(lane);
          // Outputs stay within -1 and 1, and the steps must be valid indices: below 8 for the
          // sequencer and below 16 for the Euclidean lane.
          inRange = inRange && std::isfinite(shown.output) && std::fabs(shown.output) <= 1.f &&
                    shown.sequencerStep >= 0 && shown.sequencerStep < 8 && shown.euclidStep >= 0 &&
                    shown.euclidStep < 16;
          if (lane == 0)
            seenLfoOutputs.insert(shown.output);
          if (lane == 1)
            seenSequencerSteps.insert(shown.sequencerStep);
        }
    });
  for (int block = 0; block < 400; ++block)
    p.host.Process(256);
  done.store(true, std::memory_order_release);
  reader.join();

  EXPECT_TRUE(inRange);
  // These show that the reader really saw the lanes move; a display stuck at its first values
  // would pass the range check.
  EXPECT_GT(seenLfoOutputs.size(), 2u);
  EXPECT_GT(seenSequencerSteps.size(), 1u);
  // After the last block the published lanes are the engine's own.
  const ModulationEngine& engine = TessaloomV2Probe::Modulation(p.plug);
  // With no block running any more, the published copy and the engine's live values must match
  // exactly.
  for (int lane = 0; lane < ModulationEngine::kLanes; ++lane)
  {
    const ModulationEngine::LaneDisplay shown = engine.PublishedLaneDisplay(lane);
    EXPECT_EQ(shown.output, engine.LaneOutput(lane)) << lane;
    EXPECT_EQ(shown.sequencerStep, engine.SequencerStep(lane)) << lane;
    EXPECT_EQ(shown.euclidStep, engine.EuclidStep(lane)) << lane;
  }
}
}  // namespace
