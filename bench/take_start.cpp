// The audio block that starts a live take or loop right after a long layer (150 s of stereo at 48 kHz), beside an
// ordinary block of the same patch; and the mean and heaviest of the blocks that follow the start (while the old
// audio is zeroed behind the take) beside those of as many ordinary blocks before it: CPU time of the audio thread,
// in blocks of 128 frames (2.67 ms).
#include "bench/CpuSeconds.h"
#include "core/MakePlug.h"
#include "params/EParams.h"
#include "platform/iplug/TestHost.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

namespace
{
constexpr double kRate = 48000.;
constexpr int kFrames = 128;
// Enough blocks after a start for the old audio of a full buffer to be zeroed behind the take.
constexpr int kBlocksAfter = 300;

void BM_TakeStartAfterLongLayer(benchmark::State& state)
{
  const double mode = double(state.range(0));  // 1 Live, 2 Live Continuous
  iplug::TestHost host([](const iplug::InstanceInfo& info) -> std::unique_ptr<iplug::IPlug> { return MakePlug(info); });
  host.Reset(kRate, kFrames);
  auto& plug = host.PlugAs<TessaloomV2>();
  const auto set = [&](int param, double plain)
  {
    host.SetParamFromHost(param, plug.GetParam(param)->ToNormalized(plain));
    host.Idle();
  };
  set(kGlobalPlay, 1.);

  std::vector<double> inL(kFrames, 0.1), inR(kFrames, -0.1), outL(kFrames), outR(kFrames);
  double* inputs[] = {inL.data(), inR.data()};
  double* outputs[] = {outL.data(), outR.data()};
  const auto block = [&]
  {
    const double start = ThreadCpuSeconds();
    plug.ProcessBlock(inputs, outputs, kFrames);
    return ThreadCpuSeconds() - start;
  };
  std::mt19937 random(3);
  std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
  double ordinary = 0., starting = 0., after = 0., heaviestOrdinary = 0., sumOrdinary = 0., sumAfter = 0.;
  for (auto _ : state)
  {
    state.PauseTiming();
    // A full layer, as a 150 s file loads.
    set(kInputMode, 0.);
    plug.ProcessBlock(inputs, outputs, kFrames);
    SampleBuffer& buffer = plug.Engine().Layer1Buffer();
    for (size_t i = 0; i < buffer.capacity; ++i)
      buffer.left[i] = buffer.right[i] = noise(random);
    buffer.sampleRate = float(kRate);
    buffer.loopMode = 0;
    buffer.length = buffer.capacity;
    double heaviestPlain = 0.;
    for (int b = 0; b < kBlocksAfter; ++b)
    {
      const double t = block();
      heaviestPlain = std::max(heaviestPlain, t);
      sumOrdinary += t;
    }
    const double plain = block();
    set(kInputMode, mode);
    state.ResumeTiming();
    const double start = block();
    state.PauseTiming();
    double heaviest = 0.;
    for (int b = 0; b < kBlocksAfter; ++b)
    {
      const double t = block();
      heaviest = std::max(heaviest, t);
      sumAfter += t;
    }
    state.ResumeTiming();
    state.SetIterationTime(start);
    ordinary += plain;
    starting += start;
    after += heaviest;
    heaviestOrdinary += heaviestPlain;
  }
  const auto n = double(std::max<int64_t>(state.iterations(), 1));
  state.counters["ordinary_block_us"] = 1e6 * ordinary / n;
  state.counters["start_block_us"] = 1e6 * starting / n;
  state.counters["heaviest_after_us"] = 1e6 * after / n;
  state.counters["heaviest_ordinary_us"] = 1e6 * heaviestOrdinary / n;
  state.counters["mean_after_us"] = 1e6 * sumAfter / (n * kBlocksAfter);
  state.counters["mean_ordinary_us"] = 1e6 * sumOrdinary / (n * kBlocksAfter);
  state.counters["block_period_us"] = 1e6 * kFrames / kRate;
}
BENCHMARK(BM_TakeStartAfterLongLayer)
  ->ArgName("input")
  ->Arg(1)
  ->Arg(2)
  ->UseManualTime()
  ->Iterations(20)
  ->Unit(benchmark::kMicrosecond);
}  // namespace
