// Reverb cost: nanoseconds per stereo sample of each character through the section (the fastest second and the mean),
// and the worst 128-sample block of the Misty core (the block that regenerates its taps for a new size included).
#include "bench/EffectBench.h"
#include "engine/reverb/MistyReverb.h"
#include "engine/reverb/ReverbSection.h"
#include "engine/reverb/StormyReverb.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <vector>
#include <xmmintrin.h>

namespace
{
constexpr float kRate = 48000.0f;
constexpr int kFrames = 48000;

struct FlushDenormals
{
  FlushDenormals() : saved(_mm_getcsr()) { _mm_setcsr(saved | 0x8040); }
  ~FlushDenormals() { _mm_setcsr(saved); }
  unsigned saved;
};

std::vector<float> MakeNoise(int frames)
{
  std::vector<float> v(frames);
  uint32_t s = 1;
  for (float& x : v)
  {
    s = s * 1664525u + 1013904223u;
    x = static_cast<float>(s >> 8) * (1.0f / 8388608.0f) - 1.0f;
  }
  return v;
}

// The section as the output chain runs it, in blocks of 256 samples, or (block 1) a call per sample.
void RunSection(benchmark::State& state, int mode, bool shimmer, int block)
{
  FlushDenormals flush;
  ReverbSection section;
  section.SetMode(static_cast<double>(mode));
  section.SetSize(1.0);
  section.SetShimmer(shimmer ? 1.0 : 0.5);
  section.Prepare(kRate);
  section.SetWetMix(1.0f);
  const EffectBench::Audio audio = EffectBench::LoadAudio(kFrames);
  float left[256], right[256];
  double total = 0.0;
  double fastest = 1e300;
  for (auto _ : state)
  {
    const double start = EffectBench::ThreadNanoseconds();
    float sum = 0.0f;
    for (int i = 0; i < kFrames; i += block)
    {
      const int n = std::min(block, kFrames - i);
      if (n == 1)
      {
        float l = audio.left[size_t(i)], r = audio.right[size_t(i)];
        section.Process(l, r);
        sum += l + r;
        continue;
      }
      std::copy_n(audio.left.begin() + i, n, left);
      std::copy_n(audio.right.begin() + i, n, right);
      section.ProcessBlock(left, right, n);
      for (int j = 0; j < n; ++j)
        sum += left[j] + right[j];
    }
    benchmark::DoNotOptimize(sum);
    const double elapsed = EffectBench::ThreadNanoseconds() - start;
    total += elapsed;
    fastest = std::min(fastest, elapsed);
  }
  // The fastest second of audio, as bench/effects_vs_sox.sh takes the best of sox's runs: on a shared machine the
  // mean mostly measures the neighbours.
  state.counters["ns_per_sample"] = fastest / kFrames;
  state.counters["mean_ns_per_sample"] = total / (double(state.iterations()) * kFrames);
}

void BM_ReverbSection(benchmark::State& state)
{
  RunSection(state, static_cast<int>(state.range(0)), state.range(1) != 0, 256);
}
BENCHMARK(BM_ReverbSection)
  ->ArgNames({"mode", "shimmer"})
  ->Args({ReverbSection::kMisty, 0})
  ->Args({ReverbSection::kCloudy, 0})
  ->Args({ReverbSection::kStormy, 0})
  ->Args({ReverbSection::kStormy, 1});

// Stormy with a call per sample, for comparison with the blocks above.
void BM_PerSampleReverbSection(benchmark::State& state) { RunSection(state, ReverbSection::kStormy, false, 1); }
BENCHMARK(BM_PerSampleReverbSection);

// The Stormy core alone in blocks of the given length, to tell its per-call setup from its per-sample work.
void BM_StormyCore(benchmark::State& state)
{
  FlushDenormals flush;
  StormyReverb stormy;
  stormy.Prepare();
  stormy.SetTargetSize(0.99f);
  stormy.SetModulation(78.0f, 0.26f);
  const EffectBench::Audio audio = EffectBench::LoadAudio(kFrames);
  std::vector<float> l(audio.left), r(audio.right);
  const int block = static_cast<int>(state.range(0));
  double fastest = 1e300;
  for (auto _ : state)
  {
    std::copy(audio.left.begin(), audio.left.begin() + kFrames, l.begin());
    std::copy(audio.right.begin(), audio.right.begin() + kFrames, r.begin());
    const double start = EffectBench::ThreadNanoseconds();
    for (int i = 0; i + block <= kFrames; i += block)
      stormy.Process(&l[size_t(i)], &r[size_t(i)], block);
    fastest = std::min(fastest, EffectBench::ThreadNanoseconds() - start);
    benchmark::DoNotOptimize(l[0]);
  }
  state.counters["ns_per_sample"] = fastest / kFrames;
}
BENCHMARK(BM_StormyCore)->ArgName("block")->Arg(1)->Arg(64);

// Times every 128-sample block of the core on its own; every 16th block asks for a new size, so ramps and tap
// regeneration are part of the sample. Each iteration replays the same blocks on a fresh core; a block's cost is its
// fastest replay, which filters out preemption and cache noise from other processes but keeps every systematically
// expensive block. Reports the worst block, the worst block that started a ramp and the mean, against the block's
// real-time budget.
void BM_MistyWorstBlock(benchmark::State& state)
{
  FlushDenormals flush;
  constexpr int kBlocks = 4000;
  const std::vector<float> noise = MakeNoise(MistyReverb::kBlockSize);
  std::vector<double> fastest(kBlocks, 1e300);
  float l[MistyReverb::kBlockSize], r[MistyReverb::kBlockSize];
  for (auto _ : state)
  {
    MistyReverb misty;
    misty.SetTarget(EMistyParam::kDryGain, 0.0);
    misty.SetTarget(EMistyParam::kWetGain, 1.0);
    misty.Prepare(kRate);
    for (int b = 0; b < kBlocks; ++b)
    {
      if (b % 16 == 0)
        misty.SetTarget(EMistyParam::kSizeMs, 10.0 + double((b / 16) % 20) * 10.0);
      std::copy(noise.begin(), noise.end(), l);
      std::copy(noise.begin(), noise.end(), r);
      const double start = EffectBench::ThreadNanoseconds();
      misty.Process(l, r, MistyReverb::kBlockSize);
      fastest[b] = std::min(fastest[b], EffectBench::ThreadNanoseconds() - start);
      benchmark::DoNotOptimize(l[0]);
    }
  }
  double worst = 0.0, worstRampStart = 0.0, total = 0.0;
  for (int b = 0; b < kBlocks; ++b)
  {
    worst = std::max(worst, fastest[b]);
    if (b % 16 == 0)
      worstRampStart = std::max(worstRampStart, fastest[b]);
    total += fastest[b];
  }
  state.counters["worst_block_ns"] = worst;
  state.counters["worst_ramp_start_ns"] = worstRampStart;
  state.counters["mean_block_ns"] = total / kBlocks;
  state.counters["budget_ns"] = 1e9 * MistyReverb::kBlockSize / static_cast<double>(kRate);
}
BENCHMARK(BM_MistyWorstBlock)->Iterations(8)->Unit(benchmark::kMillisecond);
}  // namespace
