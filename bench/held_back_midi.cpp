// The held-back MIDI's room when it is full of messages that all count (a parameter-number stream, note-ons and the
// note-offs of distinct notes): the mean CPU time of a further message (per_message: the benchmark's CPU time over the
// 4,096 messages of an iteration; the room is filled again before each). Rows by the kind of the further messages:
// note-offs of new notes and of notes let go already, controller values, pitch bends, order-dependent controllers,
// note-ons.
#include "core/HeldBackMidi.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace
{
using Msg = iplug::IMidiMsg;

constexpr int kFurther = 4096;

Msg On(int channel, int note) { return Msg(0, uint8_t(0x90 | channel), uint8_t(note), 100); }
Msg Off(int channel, int note) { return Msg(0, uint8_t(0x80 | channel), uint8_t(note), 0); }
Msg Cc(int channel, int cc, int value) { return Msg(0, uint8_t(0xB0 | channel), uint8_t(cc), uint8_t(value)); }

void Fill(HeldBackMidi& held)
{
  held.Clear();
  for (int i = 0; held.Count() < HeldBackMidi::kCapacity; ++i)
    switch (i % 4)
    {
      case 0: held.Keep(Cc(0, 99, i % 128)); break;
      case 1: held.Keep(On(0, 20 + (i / 4) % 80)); break;
      case 2: held.Keep(Off((i / 4) % 16, (i / 64) % 128)); break;
      default: held.Keep(Cc(0, 6, i % 128)); break;
    }
}

std::vector<Msg> Further(int kind)
{
  std::vector<Msg> messages;
  for (int i = 0; i < kFurther; ++i)
    switch (kind)
    {
      case 0: messages.push_back(Off(i % 16, (i / 16 + 64) % 128)); break;
      case 1: messages.push_back(Off((i / 4) % 16, 0)); break;
      case 2: messages.push_back(Cc(i % 16, 74, i % 128)); break;
      case 3: messages.push_back(Msg(0, uint8_t(0xE0 | (i % 16)), uint8_t(i % 128), uint8_t(i % 128))); break;
      case 4: messages.push_back(Cc(0, 98, i % 128)); break;
      default: messages.push_back(On(i % 16, i % 128)); break;
    }
  return messages;
}

void BM_FullRoomFurtherMessages(benchmark::State& state)
{
  const std::vector<Msg> further = Further(int(state.range(0)));
  auto held = std::make_unique<HeldBackMidi>();
  for (auto _ : state)
  {
    state.PauseTiming();
    Fill(*held);
    state.ResumeTiming();
    for (const Msg& m : further)
      benchmark::DoNotOptimize(held->Keep(m));
  }
  state.counters["per_message"] =
    benchmark::Counter(double(kFurther), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  static const char* const kKinds[] = {"note-offs",   "note-offs let go already",    "controller values",
                                       "pitch bends", "order-dependent controllers", "note-ons"};
  state.SetLabel(kKinds[state.range(0)]);
}
BENCHMARK(BM_FullRoomFurtherMessages)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
}  // namespace
