// The VST3 state calls of the built Quillfen module as a host makes them on opening and saving a project, with a
// state of two full layers (2 × 150 s stereo at 48 kHz, about 115 MB): setState, setState then setComponentState
// (a project opening), setComponentState alone, and getState, each through a host memory stream that tells its length
// (seek and tell) and through one that cannot. CopyIntoFreshMemory is the plain copy of the same bytes into newly
// allocated memory they are measured against: x_copy is a call's CPU time over that of such a copy made after each
// call, faults the minor page faults of one call. The module is loaded with dlopen and set up at 48 kHz; the state is an instance's own with the
// audio written into it. The host's stream grows by realloc, as hosts' memory streams do. SetStateOfStoredRate
// restores a small state whose layers claim a stored rate at or beyond the ends of what is accepted.
#include "tests/vst3/BuiltModule.h"
#include "tests/vst3/ModuleLibrary.h"
#include "tests/vst3/StateWithAudio.h"

#include "bench/CpuSeconds.h"

#include "pluginterfaces/base/ibstream.h"

#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
constexpr double kRate = 48000.;
// Both layers' whole capacity at that rate.
constexpr uint32_t kFrames = 150 * 48000;

// A host's memory stream. It reads from what it holds and grows by realloc when written to; it tells its length
// (seek and tell) or, as some hosts' streams, cannot.
class HostMemoryStream final : public IBStream
{
public:
  explicit HostMemoryStream(bool tellsLength) : mTellsLength(tellsLength) {}
  HostMemoryStream(const std::vector<uint8_t>& bytes, bool tellsLength) : mTellsLength(tellsLength)
  {
    Grow(bytes.size());
    std::memcpy(mData, bytes.data(), bytes.size());
    mSize = bytes.size();
  }
  ~HostMemoryStream() { std::free(mData); }
  HostMemoryStream(const HostMemoryStream&) = delete;
  HostMemoryStream& operator=(const HostMemoryStream&) = delete;
  void Rewind() { mPos = 0; }
  size_t Size() const { return mSize; }

  tresult PLUGIN_API queryInterface(const TUID, void** obj) override
  {
    *obj = nullptr;
    return kNoInterface;
  }
  uint32 PLUGIN_API addRef() override { return 1; }
  uint32 PLUGIN_API release() override { return 1; }
  tresult PLUGIN_API read(void* buffer, int32 numBytes, int32* numBytesRead) override
  {
    const size_t n = std::min(size_t(std::max(numBytes, 0)), mSize - mPos);
    std::memcpy(buffer, mData + mPos, n);
    mPos += n;
    if (numBytesRead != nullptr)
      *numBytesRead = int32(n);
    return kResultOk;
  }
  tresult PLUGIN_API write(void* buffer, int32 numBytes, int32* numBytesWritten) override
  {
    const size_t n = size_t(std::max(numBytes, 0));
    if (mPos + n > mCapacity && !Grow(std::max(mPos + n, mCapacity + mCapacity / 2)))
      return kOutOfMemory;
    std::memcpy(mData + mPos, buffer, n);
    mPos += n;
    mSize = std::max(mSize, mPos);
    if (numBytesWritten != nullptr)
      *numBytesWritten = int32(n);
    return kResultOk;
  }
  tresult PLUGIN_API seek(int64 pos, int32 mode, int64* result) override
  {
    if (!mTellsLength)
      return kNotImplemented;
    const int64 base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? int64(mPos) : int64(mSize);
    if (base + pos < 0 || base + pos > int64(mSize))
      return kResultFalse;
    mPos = size_t(base + pos);
    if (result != nullptr)
      *result = int64(mPos);
    return kResultOk;
  }
  tresult PLUGIN_API tell(int64* pos) override
  {
    if (!mTellsLength)
      return kNotImplemented;
    *pos = int64(mPos);
    return kResultOk;
  }

private:
  bool Grow(size_t capacity)
  {
    void* grown = std::realloc(mData, std::max<size_t>(capacity, 1));
    if (grown == nullptr)
      return false;
    mData = static_cast<uint8_t*>(grown);
    mCapacity = capacity;
    return true;
  }

  bool mTellsLength;
  uint8_t* mData = nullptr;
  size_t mSize = 0;
  size_t mCapacity = 0;
  size_t mPos = 0;
};

// The module as a host loads it, and one instance set up at 48 kHz and active, as a host holds it while it opens a
// project.
struct LoadedInstance
{
  LoadedInstance()
    : library(vst3test::kQuillfenModule.path), instance(library.factory, vst3test::kQuillfenModule.classId)
  {
    if (!instance.Ok())
      return;
    ProcessSetup setup{kRealtime, kSample32, 512, kRate};
    ready = instance.processor->setupProcessing(setup) == kResultOk && instance.component->setActive(true) == kResultOk;
  }
  ~LoadedInstance()
  {
    if (ready)
      instance.component->setActive(false);
  }
  vst3test::ModuleLibrary library;
  vst3test::ModuleInstance instance;  // after the library, so released before the library closes
  bool ready = false;
};

// The host's saved state of an instance that holds no audio; empty when the module did not load.
const std::vector<uint8_t>& BlankState()
{
  static const std::vector<uint8_t> bytes = []
  {
    LoadedInstance loaded;
    HostMemoryStream empty(true);
    if (!loaded.ready || loaded.instance.component->getState(&empty) != kResultOk)
      return std::vector<uint8_t>{};
    std::vector<uint8_t> state(empty.Size());
    empty.Rewind();
    int32 read = 0;
    empty.read(state.data(), int32(state.size()), &read);
    return state;
  }();
  return bytes;
}

float Signal(int layer, int channel, uint32_t frame)
{
  return float((frame + 31u * uint32_t(layer + 2 * channel)) % 977u) / 977.f - 0.5f;
}

// The host's saved state of an instance with both layers full: its state chunk, then the bypass word. Empty when the
// module did not load.
const std::vector<uint8_t>& BigState()
{
  static const std::vector<uint8_t> bytes = vst3test::StateWithAudio(BlankState(), float(kRate), kFrames, Signal);
  return bytes;
}

long MinorFaults()
{
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

// Memory no one has touched yet, mapped for the copy, so that the copy is the first touch of every page however the
// allocator keeps memory it was given back.
struct FreshMemory
{
  explicit FreshMemory(size_t n) : size(n)
  {
    void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    bytes = p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
  }
  ~FreshMemory()
  {
    if (bytes != nullptr)
      munmap(bytes, size);
  }
  FreshMemory(const FreshMemory&) = delete;
  FreshMemory& operator=(const FreshMemory&) = delete;
  size_t size;
  uint8_t* bytes;
};

// One copy of the state into fresh memory; false when there was none.
bool CopyOnce()
{
  const std::vector<uint8_t>& bytes = BigState();
  FreshMemory target(bytes.size());
  if (target.bytes == nullptr)
    return false;
  std::memcpy(target.bytes, bytes.data(), bytes.size());
  benchmark::DoNotOptimize(target.bytes);
  benchmark::ClobberMemory();
  return true;
}

// The calling thread's CPU seconds of one such copy.
double CopySeconds()
{
  const double start = ThreadCpuSeconds();
  CopyOnce();
  return ThreadCpuSeconds() - start;
}

// Every benchmark runs three iterations: a copy follows each. Runs call once per iteration and reports its CPU time against that of a copy made, untimed, right after it (so
// that a machine whose load changes compares like with like), and its page faults.
template <typename Call> void Measure(benchmark::State& state, Call call)
{
  if (BigState().empty())
    return state.SkipWithError("no state: the module did not load");
  double seconds = 0.;
  double copySeconds = 0.;
  long faults = 0;
  for (auto _ : state)
  {
    const long faultsBefore = MinorFaults();
    const double start = ThreadCpuSeconds();
    if (!call())
    {
      state.SkipWithError("the module refused the call");
      return;
    }
    seconds += ThreadCpuSeconds() - start;
    faults += MinorFaults() - faultsBefore;
    state.PauseTiming();
    copySeconds += CopySeconds();
    state.ResumeTiming();
  }
  state.counters["x_copy"] = seconds / copySeconds;
  state.counters["faults"] = double(faults) / double(state.iterations());
  state.SetBytesProcessed(state.iterations() * int64_t(BigState().size()));
}

// Times one load of the big state from a stream that tells its length (argument 1) or not (0); `load` rewinds the
// stream for each read it makes and says whether the module took the state.
template <class Load> void MeasureLoad(benchmark::State& state, Load load)
{
  state.SetLabel(state.range(0) == 1 ? "tells length" : "no length");
  LoadedInstance loaded;
  if (!loaded.ready)
    return state.SkipWithError("the module did not load or set up");
  HostMemoryStream stream(BigState(), state.range(0) == 1);
  Measure(state, [&] { return load(loaded.instance, stream); });
}

void SetState(benchmark::State& state)
{
  MeasureLoad(state,
              [](vst3test::ModuleInstance& instance, HostMemoryStream& stream)
              {
                stream.Rewind();
                return instance.component->setState(&stream) == kResultOk;
              });
}
BENCHMARK(SetState)->ArgName("tells")->Arg(1)->Arg(0)->Iterations(3)->Unit(benchmark::kMillisecond);

// A project opening: the component's state, then the same stream to the controller.
void OpenProject(benchmark::State& state)
{
  MeasureLoad(state,
              [](vst3test::ModuleInstance& instance, HostMemoryStream& stream)
              {
                stream.Rewind();
                if (instance.component->setState(&stream) != kResultOk)
                  return false;
                stream.Rewind();
                return instance.controller->setComponentState(&stream) == kResultOk;
              });
}
BENCHMARK(OpenProject)->ArgName("tells")->Arg(1)->Arg(0)->Iterations(3)->Unit(benchmark::kMillisecond);

void SetComponentState(benchmark::State& state)
{
  MeasureLoad(state,
              [](vst3test::ModuleInstance& instance, HostMemoryStream& stream)
              {
                stream.Rewind();
                return instance.controller->setComponentState(&stream) == kResultOk;
              });
}
BENCHMARK(SetComponentState)->ArgName("tells")->Arg(1)->Arg(0)->Iterations(3)->Unit(benchmark::kMillisecond);

void GetState(benchmark::State& state)
{
  LoadedInstance loaded;
  if (!loaded.ready)
    return state.SkipWithError("the module did not load or set up");
  HostMemoryStream source(BigState(), true);
  if (loaded.instance.component->setState(&source) != kResultOk)
    return state.SkipWithError("the module refused the state");
  size_t saved = 0;
  Measure(state,
          [&]
          {
            HostMemoryStream stream(false);
            const bool ok = loaded.instance.component->getState(&stream) == kResultOk;
            saved = stream.Size();
            return ok;
          });
  if (saved != BigState().size())
    state.SkipWithError("the saved state differs in size from the restored one");
}
BENCHMARK(GetState)->Iterations(3)->Unit(benchmark::kMillisecond);

// A state of a few tens of kilobytes (4410 frames in each layer) whose layers claim the stored rate in the argument
// (Hz), restored by setState at 48 kHz: a rate outside 8 to 768 kHz is refused before any audio is read, one within
// is converted. faults: the minor page faults of one call, each a 4 KB page of memory it touched.
void SetStateOfStoredRate(benchmark::State& state)
{
  LoadedInstance loaded;
  if (!loaded.ready)
    return state.SkipWithError("the module did not load or set up");
  const std::vector<uint8_t> bytes = vst3test::StateWithAudio(BlankState(), float(state.range(0)), 4410, Signal);
  if (bytes.empty())
    return state.SkipWithError("no state: the module did not load");
  HostMemoryStream stream(bytes, true);
  long faults = 0;
  for (auto _ : state)
  {
    stream.Rewind();
    const long before = MinorFaults();
    benchmark::DoNotOptimize(loaded.instance.component->setState(&stream));
    faults += MinorFaults() - before;
  }
  state.counters["faults"] = double(faults) / double(state.iterations());
}
BENCHMARK(SetStateOfStoredRate)->ArgName("Hz")->Arg(2)->Arg(8000)->Arg(768000)->Unit(benchmark::kMillisecond);

void CopyIntoFreshMemory(benchmark::State& state) { Measure(state, CopyOnce); }
BENCHMARK(CopyIntoFreshMemory)->Iterations(3)->Unit(benchmark::kMillisecond);
}  // namespace
