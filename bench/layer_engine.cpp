// Both layers of the layer engine at 48 kHz at the densest grain setting: a full grain budget over three heads, the
// costliest filter model, plain and shaped windows. Reports the real-time factor (seconds of audio per CPU second)
// and the CPU nanoseconds per grain and sample, summed over both layers.
#include "bench/CpuSeconds.h"
#include "bench/DensestGrains.h"
#include "engine/layer/LayerEngine.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr float kRate = 48000.0f;
constexpr int kBlock = 512;
constexpr uint64_t kBufferFrames = 480000;  // 10 s

void EngineBenchmark(benchmark::State& state, bool shaped)
{
  auto engine = std::make_unique<LayerEngine>();
  FillBenchNoise(engine->Layer1Buffer(), kBufferFrames, kRate);
  engine->SetLayer2OwnBuffer(false);
  engine->Prepare(kRate);
  engine->SetVoiceMode(LayerEngine::kLayer);
  for (int layer = 0; layer < LayerEngine::kLayers; ++layer)
    SetUpDensestVoice(engine->GetLayer(layer).Voice(0), kRate, shaped, 5, 7);  // Pluck, Hyperion (the costliest)
  engine->GetLayer(1).Voice(0).SetPosition(0.6f);

  std::vector<float> left(kBlock), right(kBlock);
  // One second to fill the pools before timing.
  for (int i = 0; i < 94; ++i)
    engine->Render(left.data(), right.data(), kBlock);

  uint64_t grainSamples = 0;
  const double start = ThreadCpuSeconds();
  for (auto _ : state)
  {
    engine->Render(left.data(), right.data(), kBlock);
    benchmark::DoNotOptimize(left.data());
    benchmark::DoNotOptimize(right.data());
    for (int layer = 0; layer < LayerEngine::kLayers; ++layer)
      grainSamples += engine->GetLayer(layer).Voice(0).ActiveGrains() * uint64_t(kBlock);
  }
  const double seconds = ThreadCpuSeconds() - start;
  const double samples = double(state.iterations()) * kBlock;
  state.counters["rtf"] = samples / static_cast<double>(kRate) / seconds;
  state.counters["ns_per_grain_sample"] = grainSamples > 0 ? seconds * 1e9 / double(grainSamples) : 0.0;
  state.counters["grains"] = double(grainSamples) / samples;
  state.SetItemsProcessed(int64_t(samples));
}

void BM_LayerEnginePlainWindows(benchmark::State& state) { EngineBenchmark(state, false); }
BENCHMARK(BM_LayerEnginePlainWindows)->Unit(benchmark::kMicrosecond);

void BM_LayerEngineShapedWindows(benchmark::State& state) { EngineBenchmark(state, true); }
BENCHMARK(BM_LayerEngineShapedWindows)->Unit(benchmark::kMicrosecond);
}  // namespace
