// State save and restore with both layers' buffers full (about 115 MB of audio), in bytes per second beside
// plain copies of the same amount: into memory already touched, and into freshly allocated memory, whose page
// faults a save into a new chunk pays as well (the floor for the save, compared in CPU time).
#include "core/MakePlug.h"
#include "platform/iplug/TestHost.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace
{
struct FullPlug
{
  FullPlug()
  {
    host.Reset(48000., 512);
    TessaloomV2& plug = host.PlugAs<TessaloomV2>();
    plug.Engine().EnsureLayer2Buffer();
    for (SampleBuffer* buffer : {&plug.Engine().Layer1Buffer(), plug.Engine().Layer2OwnBuffer()})
    {
      for (size_t i = 0; i < buffer->left.size(); ++i)
        buffer->left[i] = buffer->right[i] = float(i % 977) / 977.f - 0.5f;
      buffer->length = buffer->capacity;
    }
  }
  TessaloomV2& Plug() { return host.PlugAs<TessaloomV2>(); }

  iplug::TestHost host{[](const iplug::InstanceInfo& info) -> std::unique_ptr<iplug::IPlug> { return MakePlug(info); }};
};

void BM_StateSave(benchmark::State& state)
{
  FullPlug full;
  int64_t bytes = 0;
  for (auto _ : state)
  {
    iplug::IByteChunk chunk;
    if (!full.Plug().SerializeState(chunk))
      state.SkipWithError("save failed");
    bytes = chunk.Size();
    benchmark::DoNotOptimize(chunk.GetData());
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_StateSave)->Unit(benchmark::kMillisecond);

void BM_StateRestore(benchmark::State& state)
{
  FullPlug full;
  iplug::IByteChunk chunk;
  full.Plug().SerializeState(chunk);
  for (auto _ : state)
    if (full.Plug().UnserializeState(chunk, 0) != chunk.Size())
      state.SkipWithError("restore failed");
  state.SetBytesProcessed(state.iterations() * chunk.Size());
}
BENCHMARK(BM_StateRestore)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MemcpySameBytes(benchmark::State& state)
{
  FullPlug full;
  iplug::IByteChunk chunk;
  full.Plug().SerializeState(chunk);
  std::vector<uint8_t> target(size_t(chunk.Size()));
  for (auto _ : state)
  {
    std::memcpy(target.data(), chunk.GetData(), target.size());
    benchmark::DoNotOptimize(target.data());
  }
  state.SetBytesProcessed(state.iterations() * int64_t(target.size()));
}
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CopyIntoFreshMemory(benchmark::State& state)
{
  FullPlug full;
  iplug::IByteChunk chunk;
  full.Plug().SerializeState(chunk);
  const size_t size = size_t(chunk.Size());
  for (auto _ : state)
  {
    // Left uninitialised, as a reserved chunk is: the copy is the first touch of every page.
    std::unique_ptr<uint8_t[]> target(new uint8_t[size]);
    std::memcpy(target.get(), chunk.GetData(), size);
    benchmark::DoNotOptimize(target.get());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t(size));
}
BENCHMARK(BM_CopyIntoFreshMemory)->Unit(benchmark::kMillisecond);
}  // namespace
