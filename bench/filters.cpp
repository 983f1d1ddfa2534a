// Cost per stereo sample of each ladder model through the filter stage, and per sample of the sub oscillator.
#include "engine/filter/FilterStage.h"
#include "engine/sub/SubOscillator.h"

#include <benchmark/benchmark.h>
#include <vector>

namespace
{
constexpr int kFrames = 512;

void FilterStageModel(benchmark::State& state)
{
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
  for (auto _ : state)
  {
    stage.BeginBlock();
    stage.ProcessBlock(left.data(), right.data(), kFrames);
    benchmark::DoNotOptimize(left.data());
    benchmark::DoNotOptimize(right.data());
    benchmark::ClobberMemory();
    // Keep feeding noise rather than the filter's own decaying output.
    left = input;
    for (int i = 0; i < kFrames; ++i)
      right[static_cast<size_t>(i)] = -input[static_cast<size_t>(i)];
  }
  state.counters["per_sample"] =
    benchmark::Counter(kFrames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void SubOscillatorWave(benchmark::State& state)
{
  SubOscillator osc;
  osc.Prepare(48000.0f);
  osc.SetFrequency(110.0f);
  osc.SetWave(static_cast<int>(state.range(0)));
  osc.SetLevel(0.5f);
  std::vector<float> out(kFrames);
  for (auto _ : state)
  {
    osc.Render(out.data(), kFrames);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.counters["per_sample"] =
    benchmark::Counter(kFrames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
}  // namespace

BENCHMARK(FilterStageModel)->DenseRange(0, 9)->ArgName("model");
BENCHMARK(SubOscillatorWave)->DenseRange(0, 3)->ArgName("wave");
