// The whole plug-in's audio block on the densest patch at 48 kHz in blocks of 256 and of 64 frames: real-time factor
// (block period over mean block time) and the worst block as a share of the block period.
#include "bench/DensestPatch.h"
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
  const int frames = int(state.range(0));
  iplug::TestHost host([](const iplug::InstanceInfo& info) -> std::unique_ptr<iplug::IPlug> { return MakePlug(info); });
  host.Reset(kRate, frames);
  auto& plug = host.PlugAs<TessaloomV2>();
  SetUpDensestPatch(plug, float(kRate));

  std::vector<double> inL(frames, 0.1), inR(frames, -0.1), outL(frames), outR(frames);
  double* inputs[] = {inL.data(), inR.data()};
  double* outputs[] = {outL.data(), outR.data()};
  // Past the attack and the first grains, so the pools are full.
  for (int b = 0; b < 200 * 256 / frames; ++b)
    plug.ProcessBlock(inputs, outputs, frames);

  std::vector<double> times;
  times.reserve(1 << 20);
  double total = 0.;
  for (auto _ : state)
  {
    const auto start = std::chrono::steady_clock::now();
    plug.ProcessBlock(inputs, outputs, frames);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    total += seconds;
    if (times.size() < times.capacity())
      times.push_back(seconds);
    benchmark::DoNotOptimize(outL.data());
  }
  const double period = frames / kRate;
  const auto blocks = int64_t(state.iterations());
  state.counters["realtime_factor"] = blocks > 0 ? period / (total / double(blocks)) : 0.;
  if (!times.empty())
  {
    // The worst block on a shared machine includes the scheduler's interruptions; the 99.9th percentile shows
    // what the block itself costs at its heaviest.
    std::sort(times.begin(), times.end());
    state.counters["worst_block_share"] = times.back() / period;
    state.counters["p99_block_share"] = times[size_t(double(times.size() - 1) * 0.99)] / period;
    state.counters["p999_block_share"] = times[size_t(double(times.size() - 1) * 0.999)] / period;
  }
  state.counters["grains_layer1"] = double(plug.Engine().GetLayer(0).Voice(0).ActiveGrains());
  state.counters["grains_layer2"] = double(plug.Engine().GetLayer(1).Voice(0).ActiveGrains());
  state.SetItemsProcessed(blocks * frames);
}
BENCHMARK(BM_PluginBlockDensest)->ArgName("frames")->Arg(256)->Arg(64)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
}  // namespace
