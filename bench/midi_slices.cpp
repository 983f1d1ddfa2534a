// A JACK cycle of 256 frames at 48 kHz with dense MIDI input, played on the densest patch in the slices the
// standalone program cuts it in (MidiSlicer, as its JACK callback drives it): the mean CPU time of a cycle as a
// share of the cycle's period, and the slices per cycle. Rows: messages per second (0, 16,000, or 48,000, one per
// frame) of controller 1 with moving values, or of note-ons and note-offs.
#include "bench/CpuSeconds.h"
#include "bench/DensestPatch.h"
#include "core/MakePlug.h"
#include "platform/iplug/TestHost.h"
#include "platform/iplug/app/MidiSlicer.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

namespace
{
constexpr double kRate = 48000.;
constexpr unsigned kFrames = 256;

// The messages of the cycle that begins at frame cycleStart of an even stream of perSecond messages.
void AddCycleMessages(iplug::MidiSlicer& slicer, int perSecond, bool notes, uint64_t cycleStart, uint64_t& sent)
{
  for (;; ++sent)
  {
    const uint64_t frame = sent * uint64_t(kRate) / uint64_t(perSecond);
    if (frame >= cycleStart + kFrames)
      break;
    if (notes)
      slicer.Add({int(frame - cycleStart), uint8_t(sent % 2 == 0 ? 0x90 : 0x80), uint8_t(48 + (sent / 2) % 24), 100});
    else
      slicer.Add({int(frame - cycleStart), 0xB0, 1, uint8_t(sent & 0x7F)});
  }
}

void BM_JackCycleWithDenseMidi(benchmark::State& state)
{
  const int perSecond = int(state.range(0));
  const bool notes = state.range(1) != 0;
  iplug::TestHost host([](const iplug::InstanceInfo& info) -> std::unique_ptr<iplug::IPlug> { return MakePlug(info); });
  host.Reset(kRate, int(kFrames));
  auto& plug = host.PlugAs<TessaloomV2>();
  SetUpDensestPatch(plug, float(kRate));
  std::vector<double> in(2 * kFrames, 0.05), out(2 * kFrames);
  std::array<double*, 2> inputs{}, outputs{};
  iplug::MidiSlicer slicer;
  uint64_t sent = 0;
  uint64_t cycleStart = 0;
  uint64_t slices = 0;
  const auto cycle = [&]
  {
    slicer.Clear();
    if (perSecond > 0)
      AddCycleMessages(slicer, perSecond, notes, cycleStart, sent);
    cycleStart += kFrames;
    slicer.Begin(kFrames, kFrames, kRate);
    for (iplug::MidiSlicer::Slice slice; slicer.Next(slice); ++slices)
    {
      for (std::size_t i = 0; i < slice.count; ++i)
        plug.ReceiveMidiMsg(slice.messages[i]);
      for (std::size_t c = 0; c < 2; ++c)
      {
        inputs[c] = in.data() + c * kFrames + slice.start;
        outputs[c] = out.data() + c * kFrames + slice.start;
      }
      plug.ProcessBuffers(inputs.data(), outputs.data(), int(slice.frames));
    }
  };
  // Past the attack and the first grains, so the pools are full.
  for (int b = 0; b < 200; ++b)
    cycle();
  slices = 0;
  double cpu = 0.;
  for (auto _ : state)
  {
    const double start = ThreadCpuSeconds();
    cycle();
    cpu += ThreadCpuSeconds() - start;
    benchmark::DoNotOptimize(out.data());
    // What the plug-in echoed, kept by the test host, is dropped now and then (its room stays).
    if (host.MidiOut().size() > 100000)
      host.ClearRecords();
  }
  const double cycles = double(state.iterations());
  state.counters["cycle_share"] = cycles > 0 ? cpu / cycles / (kFrames / kRate) : 0.;
  state.counters["slices_per_cycle"] = cycles > 0 ? double(slices) / cycles : 0.;
}
BENCHMARK(BM_JackCycleWithDenseMidi)
  ->ArgNames({"per_second", "notes"})
  ->Args({0, 0})
  ->Args({16000, 0})
  ->Args({48000, 0})
  ->Args({16000, 1})
  ->Args({48000, 1})
  ->Unit(benchmark::kMicrosecond)
  ->MinTime(2.0);
}  // namespace
