// The grains the audio block collects for the waveform display when the idle tick asks, never read off the voices
// by the UI thread.
#include "tests/core/PlugFixture.h"

#include "params/EParams.h"
#include "tests/core/TessaloomV2Probe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
// Layer 1 plays a second of a tone with many short grains.
void PlayGrains(PlugUnderTest& p)
{
  // The tone has to be in layer 1's buffer before play is switched on, since the grains read from
  // it.
  FillTone(p.plug.Engine().Layer1Buffer(), 0.05f);
  p.Set(kGlobalPlay, 1.);
  // Reading the maximum from the parameter itself keeps this the densest setting even if the range
  // changes.
  p.Set(kV1Density, p.plug.GetParam(kV1Density)->GetMax());
}

TEST(GrainDisplayPublish, TheNextBlockAfterATickCollectsTheGrains)
{
  PlugUnderTest p;
  PlayGrains(p);
  std::array<GrainDisplayInfo, DisplayPublisher::kGrainMarkers> grains;
  // Twenty blocks, 5120 samples, let grains start before the first question, so the zero below
  // cannot come from a voice that is still silent.
  for (int b = 0; b < 20; ++b)
    p.host.Process(256);
  // This call returns nothing but leaves the request behind, and the next block answers it.
  EXPECT_EQ(TessaloomV2Probe::Publisher(p.plug).TakeGrains(0, grains), 0) << "nothing was asked for yet";
  p.host.Process(256);
  const int count = TessaloomV2Probe::Publisher(p.plug).TakeGrains(0, grains);
  ASSERT_GT(count, 0);
  std::array<GrainDisplayInfo, DisplayPublisher::kGrainMarkers> own;
  // No block runs between the two reads, so the centres can be compared for exact equality.
  EXPECT_EQ(p.Voice(0).CollectGrainDisplay(own.data(), DisplayPublisher::kGrainMarkers), count)
    << "the voice's grains as the last block left them";
  for (int g = 0; g < count; ++g)
    EXPECT_EQ(grains[size_t(g)].centre, own[size_t(g)].centre) << g;
  EXPECT_EQ(TessaloomV2Probe::Publisher(p.plug).TakeGrains(1, grains), 0) << "layer 2 plays nothing";
}

TEST(GrainDisplayPublish, ConcurrentTicksReadWholeGrainsWhileBlocksRender)
{
  PlugUnderTest p;
  PlayGrains(p);
  std::atomic<bool> done{false};
  // These two are plain variables: the thread writes them, and the test reads them only after the
  // join.
  int most = 0;
  bool inRange = true;
  std::thread ui(
    [&]
    {
      std::array<GrainDisplayInfo, DisplayPublisher::kGrainMarkers> grains;
      while (!done.load())
      {
        // Each call takes what an earlier request brought and asks again, so the loop keeps
        // requests coming while blocks render.
        const int count = TessaloomV2Probe::Publisher(p.plug).TakeGrains(0, grains);
        most = std::max(most, count);
        for (int g = 0; g < count; ++g)
          inRange = inRange && std::isfinite(grains[size_t(g)].centre) && grains[size_t(g)].phase >= 0.f &&
                    grains[size_t(g)].phase <= 1.f;
        std::this_thread::yield();
      }
    });
  for (int block = 0; block < 300; ++block)
    p.host.Process(256);
  done = true;
  ui.join();
  // Without this check the range test would also pass if the thread had met no grains.
  EXPECT_GT(most, 0);
  EXPECT_TRUE(inRange);
}
}  // namespace
