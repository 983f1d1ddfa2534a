// Both layers of the layer engine at 48 kHz at the densest grain setting: a full grain budget over three heads, the
// costliest filter model, plain and shaped windows. Reports the real-time factor and the cost per grain and sample.
#include "engine/LayerEngine.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr float kRate = 48000.0f;
constexpr int kBlock = 512;
constexpr uint64_t kBufferFrames = 480000;  // 10 s

void FillNoise(SampleBuffer& buffer)
{
  uint32_t seed = 1;
  for (uint64_t i = 0; i < kBufferFrames; ++i)
  {
    seed = seed * 1664525u + 1013904223u;
    buffer.left[i] = float(seed) * 0x1p-32f - 0.5f;
    buffer.right[i] = 0.5f * std::sin(0.01f * float(i));
  }
  buffer.length = kBufferFrames;
  buffer.sampleRate = kRate;
}

void SetUpDensest(GrainVoice& voice, bool shaped)
{
  voice.SetPosition(0.2f);
  voice.speed = 0.7f;
  voice.SetHeadCount(3);
  voice.SetHeadSpeed(1, -0.5f);
  voice.SetHeadSpeed(2, 1.3f);
  voice.SetHeadPitch(1, 7.0f);
  voice.SetHeadPitch(2, -12.0f);
  voice.SetHeadSize(1, 0.1f);
  voice.SetHeadSize(2, 0.1f);
  voice.headSpread[1] = voice.headSpread[2] = 0.5f;
  // Density far above what the budget allows, so the budget sets the grain count.
  voice.density = 512.0f;
  voice.spawnInterval = kRate / 512.0f;
  voice.size = 0.1f;
  voice.jitter = 0.01f;
  voice.spread = 0.7f;
  voice.reverseProbability = 0.3f;
  voice.dynamicProbability = 0.5f;
  voice.dynamicRange = 0.5f;
  voice.pitchProbability = 0.3f;
  voice.windowA = 5;  // Pluck: computed when plain, from its table when shaped
  if (shaped)
  {
    voice.tilt = 0.3f;
    voice.curve = 0.7f;
    voice.sides = 0.65f;
  }
  voice.filterModel = 7;  // Hyperion, the costliest model
  voice.pendingFilterModel = 7;
  voice.cutoff = 1500.0f;
  voice.resonance = 0.6f;
  voice.drive = 0.4f;
  voice.UpdateFilter();
  voice.filterEnvelope.depth = 0.5f;
  voice.filterEnvelope.decay = 5.0f;
  voice.filterEnvelope.sustain = 0.2f;
  voice.SetGate(true);
}

void EngineBenchmark(benchmark::State& state, bool shaped)
{
  auto engine = std::make_unique<LayerEngine>();
  FillNoise(engine->Layer1Buffer());
  engine->SetLayer2OwnBuffer(false);
  engine->Prepare(kRate);
  engine->SetVoiceMode(LayerEngine::kLayer);
  for (int layer = 0; layer < LayerEngine::kLayers; ++layer)
    SetUpDensest(engine->GetLayer(layer).Voice(0), shaped);
  engine->GetLayer(1).Voice(0).SetPosition(0.6f);

  std::vector<float> left(kBlock), right(kBlock);
  // One second to fill the pools before timing.
  for (int i = 0; i < 94; ++i)
    engine->Render(left.data(), right.data(), kBlock);

  uint64_t grainSamples = 0;
  for (auto _ : state)
  {
    engine->Render(left.data(), right.data(), kBlock);
    benchmark::DoNotOptimize(left.data());
    benchmark::DoNotOptimize(right.data());
    for (int layer = 0; layer < LayerEngine::kLayers; ++layer)
      grainSamples += engine->GetLayer(layer).Voice(0).activeGrains * uint64_t(kBlock);
  }
  const double samples = double(state.iterations()) * kBlock;
  state.counters["rtf"] = benchmark::Counter(samples / kRate, benchmark::Counter::kIsRate);
  state.counters["ns_per_grain_sample"] =
    benchmark::Counter(double(grainSamples) * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["grains"] = double(grainSamples) / samples;
  state.SetItemsProcessed(int64_t(samples));
}

void BM_LayerEnginePlainWindows(benchmark::State& state)
{
  EngineBenchmark(state, false);
}
BENCHMARK(BM_LayerEnginePlainWindows)->Unit(benchmark::kMicrosecond);

void BM_LayerEngineShapedWindows(benchmark::State& state)
{
  EngineBenchmark(state, true);
}
BENCHMARK(BM_LayerEngineShapedWindows)->Unit(benchmark::kMicrosecond);
} // namespace
