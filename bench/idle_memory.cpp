// Resident memory of one plug-in instance with nothing loaded: after construction (as the plug-in maker builds it),
// after preparing for 48 kHz and after a second of silent blocks, each as the growth over the process before it.
#include "core/MakePlug.h"
#include "platform/iplug/TestHost.h"

#include "bench/ProcStatus.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
void BM_IdleInstanceMemory(benchmark::State& state)
{
  constexpr double kRate = 48000.;
  constexpr int kFrames = 512;
  for (auto _ : state)
  {
    const double before = ProcStatusMiB("VmRSS");
    iplug::TestHost host([](const iplug::InstanceInfo& info) -> std::unique_ptr<iplug::IPlug>
                         { return MakePlug(info); });
    const double constructed = ProcStatusMiB("VmRSS");
    host.Reset(kRate, kFrames);
    const double prepared = ProcStatusMiB("VmRSS");
    auto& plug = host.PlugAs<TessaloomV2>();
    std::vector<double> inL(kFrames, 0.), inR(kFrames, 0.), outL(kFrames), outR(kFrames);
    double* inputs[] = {inL.data(), inR.data()};
    double* outputs[] = {outL.data(), outR.data()};
    for (int b = 0; b < int(kRate) / kFrames; ++b)
      plug.ProcessBlock(inputs, outputs, kFrames);
    const double running = ProcStatusMiB("VmRSS");
    state.counters["constructed_MiB"] = constructed - before;
    state.counters["prepared_MiB"] = prepared - before;
    state.counters["running_MiB"] = running - before;
    state.counters["process_MiB"] = running;
  }
}
BENCHMARK(BM_IdleInstanceMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
}  // namespace
