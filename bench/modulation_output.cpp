// Per-block cost at 48 kHz and 256 frames of the modulation lanes with five active lanes, and of the output chain.
#include "engine/delay/StereoDelay.h"
#include "engine/filter/FilterStage.h"
#include "engine/modulation/ModDestinations.h"
#include "engine/modulation/ModulationEngine.h"
#include "engine/output/Compressor.h"
#include "engine/output/OutputChain.h"
#include "engine/reverb/ReverbSection.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kFrames = 256;

// Counters: nanoseconds per block, and the share of the block's own duration that the work takes.
void SetBlockCounters(benchmark::State& state)
{
  const double blocks = double(state.iterations());
  state.counters["ns_per_block"] =
    benchmark::Counter(blocks * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["realtime_fraction"] =
    benchmark::Counter(blocks * kFrames / kRate, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Five lanes, one of each generator (two LFOs), then the per-block sums for both layers and the globals.
void BM_ModulationFiveLanes(benchmark::State& state)
{
  ModulationEngine engine;
  engine.Reset(float(kRate), 120.0f);
  const int sources[] = {kModSourceLfo, kModSourceEnvelope, kModSourceEuclidLfo, kModSourceStepSeq, kModSourceLfo};
  for (int lane = 0; lane < ModulationEngine::kLanes; ++lane)
  {
    ModLaneConfig c;
    c.source = sources[lane];
    c.destination = lane * 9;
    c.amount = 0.5f;
    c.curve = lane % 9;
    c.sync = lane % 2 == 0;
    c.lfoShape = lane == 4 ? kLfoRandom : kLfoSine;
    c.glide = 0.3f;
    c.voiceTarget = lane % 3;
    engine.SetLane(lane, c);
  }
  engine.NoteOn(60, 1.0f);

  const double beatsPerFrame = 120.0 / 60.0 / kRate;
  double beats = 0.0;
  double seconds = 0.0;
  for (auto _ : state)
  {
    engine.ProcessBlock(kFrames, beats, beatsPerFrame, seconds, 1.0 / kRate);
    beats += beatsPerFrame * kFrames;
    seconds += kFrames / kRate;
    float sum = 0.0f;
    for (int layer = -1; layer < 2; ++layer)
      for (int d = 0; d < kModDestinationCount; ++d)
        sum += engine.GetModulation(d, layer);
    benchmark::DoNotOptimize(sum);
  }
  SetBlockCounters(state);
}

// Master filter in use with drive, compressor with limiter, delay and reverb mixed in.
void BM_OutputChain(benchmark::State& state)
{
  FilterStage master{FilterStageKind::Master};
  Compressor compressor;
  StereoDelay delay;
  auto reverb = std::make_unique<ReverbSection>();
  master.Prepare(float(kRate));
  master.SetCutoff(4000.0f);
  master.SetResonance(0.3f);
  master.SetDrive(0.3f);
  compressor.Prepare(float(kRate));
  compressor.SetThreshold(0.6f);
  compressor.SetRatio(0.5f);
  delay.Prepare(kRate, 3.0);
  delay.SetDelayTimesMs(333.0, 250.0);
  delay.SetFeedback(0.5);
  reverb->Prepare(float(kRate));
  reverb->SetWetMix(1.0f);
  OutputChain chain(master, compressor, delay, *reverb);
  chain.SetDryWet(0.8);
  chain.SetDelayMix(0.3);
  chain.SetReverbMix(0.3);
  chain.SetOutputGainDb(-3.0);
  chain.Prepare(float(kRate));

  std::vector<float> source(kFrames);
  uint32_t seed = 1;
  for (float& x : source)
  {
    seed = seed * 1664525u + 1013904223u;
    x = 0.5f * (float(seed >> 8) / 8388608.0f - 1.0f);
  }
  std::vector<float> left(kFrames), right(kFrames);
  std::vector<double> outLeft(kFrames), outRight(kFrames);
  for (auto _ : state)
  {
    // The chain filters the engine buffers in place; each block starts from the same render.
    std::copy(source.begin(), source.end(), left.begin());
    std::copy(source.begin(), source.end(), right.begin());
    chain.Process(left.data(), right.data(), source.data(), source.data(), outLeft.data(), outRight.data(), kFrames);
    benchmark::DoNotOptimize(outLeft.data());
  }
  SetBlockCounters(state);
}
}  // namespace

BENCHMARK(BM_ModulationFiveLanes);
BENCHMARK(BM_OutputChain);
