// One grain voice at 48 kHz at the densest setting it allows: a full grain budget over three heads, the costliest
// filter model, plain and shaped windows, and every filter model. Reports the real-time factor (seconds of audio
// per CPU second) and the CPU nanoseconds per grain and sample.
#include "bench/CpuSeconds.h"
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
  voice->SetBuffer(buffer.get());
  SetUpDensestVoice(*voice, kRate, shaped, window, model);
  std::vector<float> left(kBlock);
  std::vector<float> right(kBlock);
  // One second to fill the pool before timing.
  for (int i = 0; i < 94; ++i)
    voice->Render(left.data(), right.data(), kBlock);

  uint64_t grainSamples = 0;
  const double start = ThreadCpuSeconds();
  for (auto _ : state)
  {
    voice->Render(left.data(), right.data(), kBlock);
    benchmark::DoNotOptimize(left.data());
    grainSamples += voice->ActiveGrains() * kBlock;
  }
  const double seconds = ThreadCpuSeconds() - start;
  const double samples = static_cast<double>(state.iterations()) * kBlock;
  state.counters["rtf"] = samples / static_cast<double>(kRate) / seconds;
  state.counters["ns_per_grain_sample"] = grainSamples > 0 ? seconds * 1e9 / static_cast<double>(grainSamples) : 0.0;
  state.counters["grains"] = static_cast<double>(grainSamples) / samples;
  state.SetItemsProcessed(static_cast<int64_t>(samples));
}

constexpr int64_t kHanning = 0;
constexpr int64_t kPluck = 5;  // computed per grain and sample while plain
constexpr int64_t kHyperion = 7;  // the costliest model; with the filter envelope it is re-tuned every sample
// Every filter model with plain Hanning windows, then the Hyperion model with a computed and a shaped window.
BENCHMARK(BM_GrainVoice)
  ->ArgNames({"shaped", "window", "model"})
  ->ArgsProduct({{0}, {kHanning}, benchmark::CreateDenseRange(0, 9, 1)})
  ->Args({0, kPluck, kHyperion})
  ->Args({1, kHanning, kHyperion})
  ->Unit(benchmark::kMicrosecond);
}  // namespace
