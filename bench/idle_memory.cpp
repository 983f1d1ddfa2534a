// Resident memory of one plug-in instance with nothing loaded: after construction (as the plug-in maker builds it),
// after preparing for 48 kHz and after a second of silent blocks, each as the growth over the process before it. And
// what a long file loaded before processing starts keeps while it waits for the session's rate.
#include "core/MakePlug.h"
#include "platform/iplug/TestHost.h"
#include "tests/TestSignals.h"
#include "tests/storage/AudioFixtures.h"

#include "bench/ProcStatus.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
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

// A 600 s file at 48 kHz loaded before processing starts (the standalone without a device, an editor opened before
// the host's activation): the resident memory the instance holds once it is in place, beside the 57.6 MB of the
// buffer's 150 s (`waiting_MiB`), and the process's peak while it loads, both as growth over the instance before the
// load.
void BM_WaitingLongFileMemory(benchmark::State& state)
{
  constexpr uint32_t kRate = 48000;
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "tessaloom-bench-waiting";
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / "600s-48k.wav";
  fixtures::WriteBytes(file, fixtures::Wav16(Sine(440.0f, size_t(600) * kRate, float(kRate), 0.5f), 1, kRate));
  for (auto _ : state)
  {
    iplug::TestHost host([](const iplug::InstanceInfo& info) -> std::unique_ptr<iplug::IPlug>
                         { return MakePlug(info); });
    auto& plug = host.PlugAs<TessaloomV2>();
    plug.SetSampleRate(44100.);
    const double before = ProcStatusMiB("VmRSS");
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts over from here
    plug.LoadAudioFile(file.string(), true);
    const SampleBuffer& buffer = plug.Engine().Layer1Buffer();
    for (int tick = 0; tick < 3000 && buffer.length < buffer.capacity; ++tick)
    {
      host.Idle();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (buffer.length < buffer.capacity)
      state.SkipWithError("the file did not load within a minute");
    state.counters["waiting_MiB"] = ProcStatusMiB("VmRSS") - before;
    state.counters["peak_MiB"] = ProcStatusMiB("VmHWM") - before;
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_WaitingLongFileMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
}  // namespace
