// The whole plug-in's audio block on the densest patch at 48 kHz in blocks of 256 frames: real-time factor (block
// period over mean block time) and the worst block as a share of the block period.
#include "core/DensestPatch.h"
#include "core/MakePlug.h"
#include "platform/iplug/TestHost.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace
{
void BM_PluginBlockDensest(benchmark::State& state)
{
  constexpr double kRate = 48000.;
  constexpr int kFrames = 256;
  iplug::TestHost host([](const iplug::InstanceInfo& info) -> std::unique_ptr<iplug::IPlug> { return MakePlug(info); });
  host.Reset(kRate, kFrames);
  auto& plug = host.PlugAs<TessaloomV2>();
  SetUpDensestPatch(plug, float(kRate));

  std::vector<double> inL(kFrames, 0.1), inR(kFrames, -0.1), outL(kFrames), outR(kFrames);
  double* inputs[] = {inL.data(), inR.data()};
  double* outputs[] = {outL.data(), outR.data()};
  // Past the attack and the first grains, so the pools are full.
  for (int b = 0; b < 200; ++b)
    plug.ProcessBlock(inputs, outputs, kFrames);

  double worst = 0.;
  double total = 0.;
  int64_t blocks = 0;
  for (auto _ : state)
  {
    const auto start = std::chrono::steady_clock::now();
    plug.ProcessBlock(inputs, outputs, kFrames);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    worst = std::max(worst, seconds);
    total += seconds;
    ++blocks;
    benchmark::DoNotOptimize(outL.data());
  }
  const double period = kFrames / kRate;
  state.counters["realtime_factor"] = blocks > 0 ? period / (total / double(blocks)) : 0.;
  state.counters["worst_block_share"] = worst / period;
  state.counters["grains_layer1"] = double(plug.Engine().GetLayer(0).Voice(0).activeGrains);
  state.counters["grains_layer2"] = double(plug.Engine().GetLayer(1).Voice(0).activeGrains);
  state.SetItemsProcessed(blocks * kFrames);
}
BENCHMARK(BM_PluginBlockDensest)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
} // namespace
