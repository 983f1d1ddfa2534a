// Costs of the plug-in core's cross-thread primitives and of a pass-through block.
#include "core/MakePlug.h"
#include "core/SampleSwapLock.h"
#include "params/ParamChangeRing.h"
#include "platform/iplug/TestHost.h"

#include <benchmark/benchmark.h>

namespace
{
// Times a ring's push and drain, both ways of taking the sample swap lock, one processed block,
// and building a plug-in. The ring and the locks are used from a single thread, so their figures
// are costs without contention. Objects are set up before the timed loop, except in the last
// benchmark, where construction is the thing measured.
void BM_ParamChangeRingPushDrain(benchmark::State& state)
{
  ParamChangeRing ring;
  double sum = 0.;
  for (auto _ : state)
  {
    // Draining within each iteration keeps changes from piling up; the item count below uses the
    // same 16, so both must change together.
    for (int i = 0; i < 16; ++i)
      ring.Push(i, 0.5);
    ring.Drain([&](const ParamChange& c) { sum += c.value; });
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * 16);
}
BENCHMARK(BM_ParamChangeRingPushDrain);

void BM_SampleSwapLockSharedHold(benchmark::State& state)
{
  SampleSwapLock lock;
  for (auto _ : state)
  {
    SampleSwapLock::SharedHold hold(lock);
    // Makes the compiler treat memory as changed while the lock is held.
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SampleSwapLockSharedHold);

void BM_SampleSwapLockExclusiveTry(benchmark::State& state)
{
  SampleSwapLock lock;
  for (auto _ : state)
  {
    if (lock.TryLockExclusive())
      lock.UnlockExclusive();
  }
}
BENCHMARK(BM_SampleSwapLockExclusiveTry);

void BM_PassThroughBlock(benchmark::State& state)
{
  iplug::TestHost host([](const iplug::InstanceInfo& info) -> std::unique_ptr<iplug::IPlug> { return MakePlug(info); });
  host.Reset(48000., static_cast<int>(state.range(0)));
  host.Input(0).assign(static_cast<size_t>(state.range(0)), 0.1);
  host.Input(1).assign(static_cast<size_t>(state.range(0)), 0.2);
  for (auto _ : state)
    host.Process(static_cast<int>(state.range(0)));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PassThroughBlock)->Arg(512);

void BM_ConstructPlugin(benchmark::State& state)
{
  // The returned plug-in is a temporary, so its destruction is timed too.
  for (auto _ : state)
    benchmark::DoNotOptimize(MakePlug({}));
}
BENCHMARK(BM_ConstructPlugin)->Unit(benchmark::kMicrosecond);
}  // namespace
