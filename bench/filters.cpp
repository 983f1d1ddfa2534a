// CPU nanoseconds per stereo sample of each ladder model through the filter stage, with a fixed cutoff and with
// the cutoff moved every sample as the filter envelope moves it, and per sample of the sub oscillator.
#include "bench/CpuSeconds.h"
#include "engine/filter/FilterStage.h"
#include "engine/sub/SubOscillator.h"

#include <benchmark/benchmark.h>
#include <vector>

namespace
{
constexpr int kFrames = 512;

// Arguments: model, cutoff moved every sample (0/1).
void FilterStageModel(benchmark::State& state)
{
  const bool moving = state.range(1) != 0;
  FilterStage stage;
  stage.RequestModel(static_cast<int>(state.range(0)));
  stage.SetCutoff(2000.0f);
  stage.SetResonance(0.6f);
  stage.SetDrive(0.3f);
  stage.Prepare(48000.0f);
  std::vector<float> left(kFrames), right(kFrames);
  uint32_t seed = 12345;
  for (int i = 0; i < kFrames; ++i)
  {
    seed = seed * 1664525u + 1013904223u;
    left[static_cast<size_t>(i)] = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
    right[static_cast<size_t>(i)] = -left[static_cast<size_t>(i)];
  }
  const std::vector<float> input = left;
  double seconds = 0.0;
  for (auto _ : state)
  {
    const double start = ThreadCpuSeconds();
    stage.BeginBlock();
    if (moving)
      for (int i = 0; i < kFrames; ++i)
      {
        stage.SetModelCutoff(2000.0f + 2.0f * static_cast<float>(i));
        stage.ProcessFrame(left[static_cast<size_t>(i)], right[static_cast<size_t>(i)]);
      }
    else
      stage.ProcessBlock(left.data(), right.data(), kFrames);
    benchmark::DoNotOptimize(left.data());
    benchmark::DoNotOptimize(right.data());
    benchmark::ClobberMemory();
    seconds += ThreadCpuSeconds() - start;
    // Keep feeding noise rather than the filter's own decaying output.
    left = input;
    for (int i = 0; i < kFrames; ++i)
      right[static_cast<size_t>(i)] = -input[static_cast<size_t>(i)];
  }
  state.counters["ns_per_stereo_sample"] = seconds * 1e9 / (static_cast<double>(state.iterations()) * kFrames);
}

void SubOscillatorWave(benchmark::State& state)
{
  SubOscillator osc;
  osc.Prepare(48000.0f);
  osc.SetFrequency(110.0f);
  osc.SetWave(static_cast<int>(state.range(0)));
  osc.SetLevel(0.5f);
  std::vector<float> out(kFrames);
  const double start = ThreadCpuSeconds();
  for (auto _ : state)
  {
    osc.Render(out.data(), kFrames);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.counters["ns_per_sample"] =
    (ThreadCpuSeconds() - start) * 1e9 / (static_cast<double>(state.iterations()) * kFrames);
}
}  // namespace

BENCHMARK(FilterStageModel)->ArgsProduct({benchmark::CreateDenseRange(0, 9, 1), {0, 1}})->ArgNames({"model", "moving"});
BENCHMARK(SubOscillatorWave)->DenseRange(0, 3)->ArgName("wave");
