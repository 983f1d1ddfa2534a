// Cost of the spectral stage: one frame under each shaping load, and the worst block time with the stage on.
#include "engine/spectral/SpectralProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace
{
constexpr float kRate = 48000.0f;

enum Load
{
  kDefaults,
  kAllPasses,
  kEightNotes
};

struct Rig
{
  std::unique_ptr<SpectralProcessor> processor = std::make_unique<SpectralProcessor>();
  std::vector<float> left, right;
  // One second of input, made once so that the timed loop only copies it.
  std::vector<float> source;
  size_t read = 0;

  Rig(Load load, int blockFrames) : left(size_t(blockFrames)), right(size_t(blockFrames)), source(size_t(kRate))
  {
    for (size_t i = 0; i < source.size(); ++i)
    {
      const double phase = 2.0 * std::numbers::pi * 187.0 * double(i) / static_cast<double>(kRate);
      source[i] = float(0.3 * std::sin(phase) + 0.1 * std::sin(3.1 * phase));
    }
    SpectralProcessor& p = *processor;
    p.Prepare(kRate);
    p.RequestOn(true);
    if (load != kDefaults)
    {
      p.SetFormantShift(5.0f);
      p.SetFormantPitchBlend(0.5f);
      p.SetTilt(0.4f);
      p.SetFocus(0.5f);
      p.SetPartials(0.5f);
      p.SetPeakLock(0.7f);
      std::vector<float> modulator(SpectralProcessor::kBins);
      for (size_t k = 0; k < modulator.size(); ++k)
        modulator[k] = 0.1f / (1.0f + float(k % 37));
      p.SetModulatorFrame(modulator.data());
      p.SetVocode({0.6f, 0.5f, 0.5f, 0.5f, 0.1f, 0.6f, 2});
    }
    Feed(8192);
    if (load == kEightNotes)
    {
      p.RequestCapture();
      Feed(2048);
      p.SetNoteFollow(true);
      p.RequestSao(true);
      Feed(512);
      for (int n = 0; n < SpectralProcessor::kNoteSlots; ++n)
        p.NoteOn(48 + 3 * n, 0.8f, 60);
    }
  }

  void Block()
  {
    for (size_t i = 0; i < left.size(); ++i, read = (read + 1) % source.size())
      left[i] = right[i] = source[read];
    processor->Process(left.data(), right.data(), int(left.size()), -1.0f);
  }

  void Feed(int frames)
  {
    for (int done = 0; done < frames; done += int(left.size()))
      Block();
  }
};

// One call of 512 frames runs exactly one spectral frame plus the per-sample mix.
void BM_SpectralFrame(benchmark::State& state)
{
  Rig rig(Load(state.range(0)), SpectralProcessor::kHop);
  for (auto _ : state)
  {
    rig.Block();
    benchmark::DoNotOptimize(rig.left.data());
  }
  state.SetLabel(state.range(0) == kDefaults ? "defaults" : (state.range(0) == kAllPasses ? "all passes" : "8 notes"));
}
BENCHMARK(BM_SpectralFrame)->Arg(kDefaults)->Arg(kAllPasses)->Arg(kEightNotes)->Unit(benchmark::kMicrosecond);

// Blocks shorter than a hop run no frame or one; the worst block is the one that does.
void BM_SpectralWorstBlock(benchmark::State& state)
{
  Rig rig(kEightNotes, int(state.range(0)));
  double worst = 0.0;
  for (auto _ : state)
  {
    const auto start = std::chrono::steady_clock::now();
    rig.Block();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    worst = std::max(worst, seconds);
    state.SetIterationTime(seconds);
  }
  state.counters["worst_us"] = worst * 1e6;
  state.counters["budget_us"] = double(state.range(0)) / static_cast<double>(kRate) * 1e6;
}
BENCHMARK(BM_SpectralWorstBlock)->Arg(64)->Arg(256)->Arg(1024)->UseManualTime()->Unit(benchmark::kMicrosecond);
}  // namespace
