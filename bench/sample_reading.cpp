// Cost of the per-grain-sample work: one cubic stereo read, and one window evaluation plain and shaped.
#include "engine/grain/GrainWindows.h"
#include "engine/sample/SampleReading.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <vector>

namespace
{
// At four bytes a float, 2^20 frames make 4 MiB per channel, so a pass through them cannot stay in
// a small cache.
constexpr size_t kFrames = 1 << 20;

std::vector<float> Noise(uint32_t seed)
{
  std::vector<float> data(kFrames);
  for (float& v : data)
  {
    // Unsigned wraparound is the generator's modulus, so a given seed repeats the same data in
    // each run. Seed 1 becomes 1015568748, which scales to about -0.527.
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<float>(seed) * 0x1p-31f - 1.0f;
  }
  return data;
}

void BM_ReadStereoCubic(benchmark::State& state)
{
  const std::vector<float> left = Noise(1);
  const std::vector<float> right = Noise(2);
  float position = 0.0f;
  const float increment = 1.37f;  // a transposed grain: fractional positions that walk through memory
  for (auto _ : state)
  {
    float l = 0.0f;
    float r = 0.0f;
    ReadStereo(left.data(), right.data(), position, kFrames, 0, kFrames, l, r);
    benchmark::DoNotOptimize(l);
    benchmark::DoNotOptimize(r);
    position += increment;
    // Wrapping four frames early leaves room for the cubic's neighbours beyond the position, and
    // subtracting instead of resetting keeps the fraction.
    if (position >= static_cast<float>(kFrames - 4))
      position -= static_cast<float>(kFrames - 4);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadStereoCubic);

void WindowBenchmark(benchmark::State& state, bool shaped, int32_t shape)
{
  // Called ahead of the loop so that any first-use setup stays out of the timing.
  GetWindowTables();
  float phase = 0.0f;
  for (auto _ : state)
  {
    benchmark::DoNotOptimize(WindowValue(shape, phase, 0.8f, 5.0f, shaped, 0.3f, 0.7f, 0.65f));
    // 4800 evaluations sweep the phase once over [0, 1), so the mean covers the whole window.
    phase += 1.0f / 4800.0f;
    if (phase >= 1.0f)
      phase -= 1.0f;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_WindowTable(benchmark::State& state) { WindowBenchmark(state, false, kWindowHanning); }
BENCHMARK(BM_WindowTable);

void BM_WindowComputedDecay(benchmark::State& state) { WindowBenchmark(state, false, kWindowPluck); }
BENCHMARK(BM_WindowComputedDecay);

// Differs from BM_WindowTable only in the shaped flag, so the gap between the two is the cost of
// shaping.
void BM_WindowShaped(benchmark::State& state) { WindowBenchmark(state, true, kWindowHanning); }
BENCHMARK(BM_WindowShaped);
}  // namespace
