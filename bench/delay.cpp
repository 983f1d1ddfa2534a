// Cost of the stereo delay per sample in each routing, plain and with tone, saturation and maximum feedback.
#include "engine/delay/StereoDelay.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <vector>

namespace
{
void BM_StereoDelay(benchmark::State& state)
{
  const int mode = static_cast<int>(state.range(0));
  const bool coloured = state.range(1) != 0;
  constexpr int kFrames = 4096;

  StereoDelay delay;
  delay.Prepare(48000.0, 3.0);
  delay.SetMode(mode);
  delay.SetDelayTimesMs(333.0, 250.0);
  delay.SetFeedback(coloured ? StereoDelay::kMaxFeedback : 0.5);
  delay.SetTone(coloured ? -0.3 : 0.0);
  delay.SetSaturation(coloured ? 0.5 : 0.0);

  std::vector<double> left(kFrames), right(kFrames);
  uint32_t seed = 1;
  for (int i = 0; i < kFrames; ++i)
  {
    seed = seed * 1664525u + 1013904223u;
    left[i] = 0.5 * (static_cast<double>(seed) / 2147483648.0 - 1.0);
    right[i] = -0.7 * left[i];
  }
  // Fill the lines so the measured blocks run with signal in the feedback path.
  for (int i = 0; i < 48000; ++i)
    delay.Process(left[i % kFrames], right[i % kFrames]);

  for (auto _ : state)
  {
    for (int i = 0; i < kFrames; ++i)
    {
      const StereoDelay::Frame y = delay.Process(left[i], right[i]);
      benchmark::DoNotOptimize(y);
    }
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
  // Inverted rate of samples x 1e-9: nanoseconds per stereo sample.
  state.counters["ns_per_sample"] =
    benchmark::Counter(state.iterations() * kFrames * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetLabel(coloured ? "tone+sat+fb1.25" : "plain");
}
}  // namespace

BENCHMARK(BM_StereoDelay)
  ->ArgNames({"mode", "coloured"})
  ->ArgsProduct({{StereoDelay::kDual, StereoDelay::kPingPong, StereoDelay::kSingle, StereoDelay::kCascade}, {0, 1}});
