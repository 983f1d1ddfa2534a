// Cost of the stereo delay per stereo sample in each routing, plain and with tone, saturation and maximum feedback.
#include "bench/EffectBench.h"
#include "engine/delay/StereoDelay.h"

#include <algorithm>
#include <benchmark/benchmark.h>

namespace
{
void BM_StereoDelay(benchmark::State& state)
{
  const int mode = static_cast<int>(state.range(0));
  const bool coloured = state.range(1) != 0;
  constexpr int kFrames = 48000;

  StereoDelay delay;
  delay.Prepare(48000.0, 3.0);
  delay.SetMode(mode);
  delay.SetDelayTimesMs(333.0, 250.0);
  delay.SetFeedback(coloured ? StereoDelay::kMaxFeedback : 0.5);
  delay.SetTone(coloured ? -0.3 : 0.0);
  delay.SetSaturation(coloured ? 0.5 : 0.0);

  const EffectBench::Audio audio = EffectBench::LoadAudio(kFrames);
  // Fill the lines so the measured blocks run with signal in the feedback path.
  for (int i = 0; i < kFrames; ++i)
    delay.Process(audio.left[size_t(i)], audio.right[size_t(i)]);

  // Blocks of 256 frames, as the output chain hands them on at a usual host block size.
  constexpr int kBlock = 256;
  double outLeft[kBlock], outRight[kBlock];
  double total = 0.0;
  for (auto _ : state)
  {
    const double start = EffectBench::ThreadNanoseconds();
    for (int i = 0; i < kFrames; i += kBlock)
    {
      const int frames = std::min(kBlock, kFrames - i);
      delay.ProcessBlock(audio.left.data() + i, audio.right.data() + i, outLeft, outRight, frames);
      benchmark::DoNotOptimize(outLeft);
      benchmark::DoNotOptimize(outRight);
    }
    total += EffectBench::ThreadNanoseconds() - start;
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
  // Nanoseconds of thread time per stereo sample.
  state.counters["ns_per_sample"] = total / (double(state.iterations()) * kFrames);
  state.SetLabel(coloured ? "tone+sat+fb1.25" : "plain");
}
}  // namespace

BENCHMARK(BM_StereoDelay)
  ->ArgNames({"mode", "coloured"})
  ->ArgsProduct({{StereoDelay::kDual, StereoDelay::kPingPong, StereoDelay::kSingle, StereoDelay::kCascade}, {0, 1}});
