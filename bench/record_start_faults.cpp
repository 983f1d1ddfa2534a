// The first audio block of a live take or loop after a state restore, beside an ordinary block of the same patch: its
// CPU time and the audio thread's page faults (minor and major), and the faults of the blocks that follow while the
// take or loop runs on. The restored state holds no audio or 10 s of it on layer 1; blocks of 64 frames at 48 kHz
// (1.33 ms), the block size at which a fault-laden block is a dropped one. The thread that restores is the one that
// renders, as when a host restores between blocks; no idle tick runs between the restore and the start, and one every
// 20 ms after it. BM_TakeOnABusyMachine: a take of 15 s at 192 kHz in blocks of 128 frames, sent in real time by a
// host that runs no idle tick, while as many threads as the machine has cores spin beside it: the audio thread's page
// faults, with the plug-in's committer competing for the processor. BM_TakesRightAfterActivations: takes and loops
// started right after activations at changing rates (see below).
#include "bench/CpuSeconds.h"
#include "core/MakePlug.h"
#include "params/EParams.h"
#include "platform/iplug/TestHost.h"

#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
// One spinning thread per core for as long as it lives, or until Stop.
class BusyMachine
{
public:
  BusyMachine()
  {
    for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i)
      mSpinners.emplace_back(
        [this]
        {
          while (mBusy.load(std::memory_order_relaxed))
          {
          }
        });
  }
  ~BusyMachine() { Stop(); }
  void Stop()
  {
    mBusy.store(false);
    for (std::thread& spinner : mSpinners)
      if (spinner.joinable())
        spinner.join();
  }

private:
  std::atomic<bool> mBusy{true};
  std::vector<std::thread> mSpinners;
};

constexpr double kRate = 48000.;
constexpr int kFrames = 64;
// Three seconds of blocks after the start: a take or a loop's first pass writing on.
constexpr int kBlocksAfter = 3 * 48000 / kFrames;
// The host's 20 ms idle timer, in blocks; its ticks run between blocks, outside the blocks' counts.
constexpr int kBlocksPerIdleTick = 15;

long ThreadFaults()
{
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt + usage.ru_majflt;
}

struct BlockCost
{
  double seconds = 0.;
  long faults = 0;
};

void BM_RecordStartAfterRestore(benchmark::State& state)
{
  const double mode = double(state.range(0));  // 1 Live, 2 Live Continuous
  const auto restoredFrames = uint64_t(double(state.range(1)) * kRate);
  iplug::TestHost host([](const iplug::InstanceInfo& info) -> std::unique_ptr<iplug::IPlug> { return MakePlug(info); });
  host.SetChannelConnections(2, 2);
  host.Reset(kRate, kFrames);
  auto& plug = host.PlugAs<TessaloomV2>();
  const auto set = [&](int param, double plain)
  { host.SetParamFromHost(param, plug.GetParam(param)->ToNormalized(plain)); };

  // The state to restore: Play on, Input on File, layer 1 empty or holding a few seconds of audio.
  set(kGlobalPlay, 1.);
  host.Idle();
  {
    SampleBuffer& buffer = plug.Engine().Layer1Buffer();
    const uint64_t frames = restoredFrames;
    for (uint64_t i = 0; i < frames; ++i)
      buffer.left[i] = buffer.right[i] = float(i % 977) / 977.f - 0.5f;
    buffer.sampleRate = float(kRate);
    buffer.length = frames;
  }
  iplug::IByteChunk chunk;
  if (!plug.SerializeState(chunk))
    return state.SkipWithError("save failed");

  std::vector<double> inL(kFrames, 0.1), inR(kFrames, -0.1), outL(kFrames), outR(kFrames);
  double* inputs[] = {inL.data(), inR.data()};
  double* outputs[] = {outL.data(), outR.data()};
  const auto block = [&]
  {
    const long faults = ThreadFaults();
    const double start = ThreadCpuSeconds();
    plug.ProcessBlock(inputs, outputs, kFrames);
    return BlockCost{ThreadCpuSeconds() - start, ThreadFaults() - faults};
  };
  BlockCost ordinary, starting, after;
  double heaviestAfter = 0.;
  for (auto _ : state)
  {
    state.PauseTiming();
    if (plug.UnserializeState(chunk, 0) != chunk.Size())
      return state.SkipWithError("restore failed");
    for (int b = 0; b < 8; ++b)
      block();
    const BlockCost plain = block();
    set(kInputMode, mode);
    state.ResumeTiming();
    const BlockCost start = block();
    state.PauseTiming();
    for (int b = 0; b < kBlocksAfter; ++b)
    {
      if (b % kBlocksPerIdleTick == kBlocksPerIdleTick - 1)
        host.Idle();
      const BlockCost each = block();
      heaviestAfter = std::max(heaviestAfter, each.seconds);
      after.seconds += each.seconds;
      after.faults += each.faults;
    }
    set(kInputMode, 0.);
    block();
    host.Idle();
    state.ResumeTiming();
    state.SetIterationTime(start.seconds);
    ordinary.seconds += plain.seconds;
    ordinary.faults += plain.faults;
    starting.seconds += start.seconds;
    starting.faults += start.faults;
  }
  const auto n = double(std::max<int64_t>(state.iterations(), 1));
  state.counters["ordinary_block_us"] = 1e6 * ordinary.seconds / n;
  state.counters["ordinary_faults"] = double(ordinary.faults) / n;
  state.counters["start_block_us"] = 1e6 * starting.seconds / n;
  state.counters["start_faults"] = double(starting.faults) / n;
  state.counters["mean_after_us"] = 1e6 * after.seconds / (n * kBlocksAfter);
  state.counters["heaviest_after_us"] = 1e6 * heaviestAfter;
  state.counters["faults_after"] = double(after.faults) / n;
  state.counters["block_period_us"] = 1e6 * kFrames / kRate;
}
BENCHMARK(BM_RecordStartAfterRestore)
  ->ArgNames({"input", "restored_s"})
  ->ArgsProduct({{1, 2}, {0, 10}})
  ->UseManualTime()
  ->Iterations(5)
  ->Unit(benchmark::kMicrosecond);

void BM_TakeOnABusyMachine(benchmark::State& state)
{
  const double rate = double(state.range(0));
  constexpr int kTakeFrames = 128;
  constexpr double kTakeSeconds = 15.;
  BusyMachine busyMachine;
  long faults = 0;
  double seconds = 0.;
  for (auto _ : state)
  {
    iplug::TestHost host([](const iplug::InstanceInfo& info) -> std::unique_ptr<iplug::IPlug>
                         { return MakePlug(info); });
    host.SetChannelConnections(2, 2);
    host.Reset(rate, kTakeFrames);
    auto& plug = host.PlugAs<TessaloomV2>();
    const auto set = [&](int param, double plain)
    { host.SetParamFromHost(param, plug.GetParam(param)->ToNormalized(plain)); };
    std::vector<double> inL(kTakeFrames, 0.1), inR(kTakeFrames, -0.1), outL(kTakeFrames), outR(kTakeFrames);
    double* inputs[] = {inL.data(), inR.data()};
    double* outputs[] = {outL.data(), outR.data()};
    set(kGlobalPlay, 1.);
    plug.ProcessBlock(inputs, outputs, kTakeFrames);
    set(kInputMode, 1.);
    const auto blocks = int(kTakeSeconds * rate) / kTakeFrames;
    const auto period = std::chrono::duration<double>(kTakeFrames / rate);
    const auto begin = std::chrono::steady_clock::now();
    for (int b = 0; b < blocks; ++b)
    {
      std::this_thread::sleep_until(begin +
                                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(b * period));
      const long before = ThreadFaults();
      const double start = ThreadCpuSeconds();
      plug.ProcessBlock(inputs, outputs, kTakeFrames);
      seconds += ThreadCpuSeconds() - start;
      faults += ThreadFaults() - before;
    }
    if (!plug.Engine().Layer1Buffer().recording.load())
      state.SkipWithError("the take stopped");
  }
  busyMachine.Stop();
  const auto n = double(std::max<int64_t>(state.iterations(), 1));
  state.counters["faults"] = double(faults) / n;
  state.counters["mean_block_us"] = 1e6 * seconds / (n * (int(kTakeSeconds * rate) / kTakeFrames));
}
BENCHMARK(BM_TakeOnABusyMachine)->ArgName("Hz")->Arg(192000)->Iterations(1)->Unit(benchmark::kSecond);

// BM_TakesRightAfterActivations: a host that stops and restarts processing again and again on a busy machine. Each
// round activates the instance at the next of 192, 44.1, 96 and 48 kHz, starts a take or loop in the very next block,
// records half a second, restarts processing at the same rate while it records, records half a second more and sets
// Input back to File. The restart is a VST3 host's (deactivate, 50 ms stopped, activate) or the standalone's device
// start (a reset without deactivation); it runs on a UI thread of the host's, which runs a 20 ms idle tick or none.
// After each activation the host renders a tenth of a second at once, as one catching up after its restart does, then
// sends blocks in real time from an audio thread at a real-time priority (where the system allows it), while as many
// threads as the machine has cores spin beside it. A fresh instance for each pass, whose memory no earlier take has
// written. Counted: the audio thread's page faults per block, in all, in the worst block and the blocks that took any;
// and the CPU time of the longest activation.
void BM_TakesRightAfterActivations(benchmark::State& state)
{
  const double mode = double(state.range(0));  // 1 Live, 2 Live Continuous
  const bool deactivates = state.range(1) != 0;
  const bool idleTicks = state.range(2) != 0;
  constexpr int kRoundFrames = 128;
  constexpr double kSegmentSeconds = 0.5;
  constexpr double kBurstSeconds = 0.1;
  constexpr int kStoppedMs = 50;
  constexpr double kRates[] = {192000., 44100., 96000., 48000.};
  BusyMachine busyMachine;
  // The audio thread at a real-time priority, as hosts run it, where the system allows it.
  sched_param realTime{};
  realTime.sched_priority = 10;
  pthread_setschedparam(pthread_self(), SCHED_FIFO, &realTime);
  std::vector<double> inL(kRoundFrames, 0.1), inR(kRoundFrames, -0.1), outL(kRoundFrames), outR(kRoundFrames);
  double* inputs[] = {inL.data(), inR.data()};
  double* outputs[] = {outL.data(), outR.data()};
  long faults = 0, worst = 0, blocks = 0, faultingBlocks = 0;
  double longestActivation = 0.;
  for (auto _ : state)
  {
    iplug::TestHost host([](const iplug::InstanceInfo& info) -> std::unique_ptr<iplug::IPlug>
                         { return MakePlug(info); });
    host.SetChannelConnections(2, 2);
    host.Reset(48000., kRoundFrames);
    auto& plug = host.PlugAs<TessaloomV2>();
    const auto set = [&](int param, double plain)
    { host.SetParamFromHost(param, plug.GetParam(param)->ToNormalized(plain)); };
    set(kGlobalPlay, 1.);
    plug.ProcessBlock(inputs, outputs, kRoundFrames);
    // The host's UI thread: its 20 ms idle tick, and the activations between two ticks.
    std::mutex uiThread;
    std::atomic<bool> ticking{true};
    std::thread ticks(
      [&]
      {
        while (idleTicks && ticking.load())
        {
          {
            const std::lock_guard ui(uiThread);
            host.Idle();
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
      });
    // Serialised with the ticks, as on the one UI thread, but not on the audio thread.
    const auto activate = [&](double rate)
    {
      std::thread activation(
        [&]
        {
          if (deactivates)
          {
            {
              const std::lock_guard ui(uiThread);
              host.Deactivate();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(kStoppedMs));
          }
          const std::lock_guard ui(uiThread);
          const double start = ThreadCpuSeconds();
          host.Reset(rate, kRoundFrames);
          longestActivation = std::max(longestActivation, ThreadCpuSeconds() - start);
        });
      activation.join();
    };
    const auto record = [&](double rate)
    {
      const int count = int(kSegmentSeconds * rate) / kRoundFrames;
      const int burst = int(kBurstSeconds * rate) / kRoundFrames;
      const auto period = std::chrono::duration<double>(kRoundFrames / rate);
      const auto begin = std::chrono::steady_clock::now();
      for (int b = 0; b < count; ++b)
      {
        if (b >= burst)
          std::this_thread::sleep_until(
            begin + std::chrono::duration_cast<std::chrono::steady_clock::duration>((b - burst) * period));
        const long before = ThreadFaults();
        plug.ProcessBlock(inputs, outputs, kRoundFrames);
        const long each = ThreadFaults() - before;
        faults += each;
        worst = std::max(worst, each);
        faultingBlocks += each > 0 ? 1 : 0;
      }
      blocks += count;
    };
    const char* error = nullptr;
    for (double rate : kRates)
    {
      activate(rate);
      set(kInputMode, mode);
      record(rate);
      if (!plug.Engine().Layer1Buffer().recording.load())
        error = "the take did not start";
      activate(rate);
      record(rate);
      if (!plug.Engine().Layer1Buffer().recording.load())
        error = "the restart ended the take";
      set(kInputMode, 0.);
      plug.ProcessBlock(inputs, outputs, kRoundFrames);
      if (error != nullptr)
        break;
    }
    ticking.store(false);
    ticks.join();
    if (error != nullptr)
    {
      state.SkipWithError(error);
      break;
    }
  }
  sched_param normal{};
  pthread_setschedparam(pthread_self(), SCHED_OTHER, &normal);
  busyMachine.Stop();
  state.counters["faults_per_block"] = double(faults) / double(std::max<long>(blocks, 1));
  state.counters["faults"] = double(faults) / double(std::max<int64_t>(state.iterations(), 1));
  state.counters["worst_block_faults"] = double(worst);
  state.counters["faulting_blocks"] = double(faultingBlocks);
  state.counters["blocks"] = double(blocks);
  state.counters["longest_activation_cpu_ms"] = 1e3 * longestActivation;
}
BENCHMARK(BM_TakesRightAfterActivations)
  ->ArgNames({"input", "deactivate", "idle_tick"})
  ->ArgsProduct({{1, 2}, {1, 0}, {0, 1}})
  ->Iterations(5)
  ->Unit(benchmark::kSecond);
}  // namespace
