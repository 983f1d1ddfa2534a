// One grain voice at 48 kHz at the densest setting it allows: a full grain budget over three heads, the costliest
// filter model, plain and shaped windows. Reports the real-time factor and the cost per grain and sample.
#include "bench/DensestGrains.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr float kRate = 48000.0f;
constexpr size_t kBlock = 512;
constexpr uint64_t kBufferFrames = 480000;  // 10 s

std::unique_ptr<SampleBuffer> NoiseBuffer()
{
  auto buffer = std::make_unique<SampleBuffer>(static_cast<float>(kBufferFrames) / SampleBuffer::kCapacitySeconds);
  buffer->left.assign(kBufferFrames, 0.0f);
  buffer->right.assign(kBufferFrames, 0.0f);
  FillBenchNoise(*buffer, kBufferFrames, kRate);
  return buffer;
}

// Arguments: shaped (0/1), window A, filter model.
void BM_GrainVoice(benchmark::State& state)
{
  const bool shaped = state.range(0) != 0;
  const auto window = static_cast<int32_t>(state.range(1));
  const auto model = static_cast<int32_t>(state.range(2));
  auto buffer = NoiseBuffer();
  auto voice = std::make_unique<GrainVoice>();
  voice->Prepare(kRate);
  voice->buffer = buffer.get();
  SetUpDensestVoice(*voice, kRate, shaped, window, model);
  std::vector<float> left(kBlock);
  std::vector<float> right(kBlock);
  // One second to fill the pool before timing.
  for (int i = 0; i < 94; ++i)
    voice->Render(left.data(), right.data(), kBlock);

  uint64_t grainSamples = 0;
  for (auto _ : state)
  {
    voice->Render(left.data(), right.data(), kBlock);
    benchmark::DoNotOptimize(left.data());
    grainSamples += voice->activeGrains * kBlock;
  }
  const double samples = static_cast<double>(state.iterations()) * kBlock;
  state.counters["rtf"] = benchmark::Counter(samples / static_cast<double>(kRate), benchmark::Counter::kIsRate);
  state.counters["ns_per_grain_sample"] = benchmark::Counter(static_cast<double>(grainSamples) * 1e-9,
                                                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["grains"] = static_cast<double>(grainSamples) / samples;
  state.SetItemsProcessed(static_cast<int64_t>(samples));
}

constexpr int64_t kHanning = 0;
constexpr int64_t kPluck = 5;  // computed per grain and sample while plain, a table when shaped
constexpr int64_t kHyperion = 7;  // the costliest model; with the filter envelope it is re-tuned every sample
constexpr int64_t kCytomicSvf = 9;
BENCHMARK(BM_GrainVoice)
  ->ArgNames({"shaped", "window", "model"})
  ->Args({0, kHanning, kHyperion})
  ->Args({0, kPluck, kHyperion})
  ->Args({1, kHanning, kHyperion})
  ->Args({0, kHanning, kCytomicSvf})
  ->Unit(benchmark::kMicrosecond);
}  // namespace
