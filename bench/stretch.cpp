// Cost of the stretch engine on 48 kHz audio, one head and three heads at spread pitches: CPU nanoseconds per
// stereo output sample and the real-time factor (seconds of audio per CPU second).
#include "bench/CpuSeconds.h"
#include "engine/stretch/StretchEngine.h"
#include "storage/SampleBuffer.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <vector>

namespace
{
constexpr float kRate = 48000.0f;
constexpr size_t kBlock = 256;
constexpr size_t kSecond = 48000;

std::unique_ptr<SampleBuffer> NoiseBuffer()
{
  // Ten seconds of noise in a buffer built small; its rate is then claimed as 48 kHz.
  auto buffer = std::make_unique<SampleBuffer>(4000.0f);
  const size_t frames = 10 * kSecond;
  uint32_t seed = 7u;
  for (size_t i = 0; i < frames; ++i)
  {
    seed = seed * 1664525u + 1013904223u;
    buffer->left[i] = static_cast<float>(seed) * 0x1p-31f - 1.0f;
    seed = seed * 1664525u + 1013904223u;
    buffer->right[i] = static_cast<float>(seed) * 0x1p-31f - 1.0f;
  }
  buffer->length = frames;
  buffer->sampleRate = kRate;
  return buffer;
}

void RenderSeconds(benchmark::State& state, const StretchParams& params)
{
  auto buffer = NoiseBuffer();
  StretchEngine engine;
  engine.SetSampleRate(kRate);
  engine.SetBuffer(buffer.get());
  engine.Reset();
  std::vector<float> left(kBlock);
  std::vector<float> right(kBlock);
  const double start = ThreadCpuSeconds();
  for (auto _ : state)
  {
    for (size_t done = 0; done < kSecond; done += kBlock)
    {
      engine.Render(left.data(), right.data(), kBlock, params);
      benchmark::DoNotOptimize(left.data());
      benchmark::DoNotOptimize(right.data());
    }
  }
  const double seconds = ThreadCpuSeconds() - start;
  const double samples = static_cast<double>(state.iterations()) * static_cast<double>(kSecond);
  state.counters["ns_per_sample"] = seconds * 1e9 / samples;
  state.counters["rtf"] = samples / static_cast<double>(kRate) / seconds;
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kSecond));
}

StretchParams Params(int heads, float size)
{
  StretchParams p;
  p.speed = 0.7f;
  p.pitch = 3.0f;
  p.size = size;
  p.headCount = heads;
  p.pitchOffset[1] = 7.0f;
  p.pitchOffset[2] = -12.0f;
  p.level[1] = p.level[2] = 0.8f;
  p.pan[1] = -0.5f;
  p.pan[2] = 0.5f;
  return p;
}

// The smallest window starts a segment (and a search) most often.
void BM_StretchOneHead(benchmark::State& state) { RenderSeconds(state, Params(1, 0.1f)); }
void BM_StretchThreeHeads(benchmark::State& state) { RenderSeconds(state, Params(3, 0.1f)); }
void BM_StretchThreeHeadsSmallWindow(benchmark::State& state) { RenderSeconds(state, Params(3, 0.001f)); }
}  // namespace

BENCHMARK(BM_StretchOneHead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StretchThreeHeads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StretchThreeHeadsSmallWindow)->Unit(benchmark::kMillisecond);
