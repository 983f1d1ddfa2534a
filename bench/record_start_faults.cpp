// The first audio block of a live take or loop after a state restore, beside an ordinary block of the same patch: its
// CPU time and the audio thread's page faults (minor and major), and the faults of the blocks that follow while the
// take or loop runs on. The restored state holds no audio or 10 s of it on layer 1; blocks of 64 frames at 48 kHz
// (1.33 ms), the block size at which a fault-laden block is a dropped one. The thread that restores is the one that
// renders, as when a host restores between blocks; no idle tick runs between the restore and the start, and one every
// 20 ms after it. BM_TakeOnABusyMachine: a take of 15 s at 192 kHz in blocks of 128 frames, sent in real time by a
// host that runs no idle tick, while as many threads as the machine has cores spin beside it: the audio thread's page
// faults, with the plug-in's committer competing for the processor. BM_TakesRightAfterActivations: takes and loops
// started right after activations at changing rates; BM_StartsWithinASecondOfActivations: takes and loops started
// within a second of activations that a host toggles every few seconds, with the editor open (see below);
// BM_ActivationAt192kHz: what one activation costs the host's thread.
#include "bench/CpuSeconds.h"
#include "core/MakePlug.h"
#include "params/EParams.h"
#include "platform/iplug/TestHost.h"
#include "platform/visage/ApplicationEditor.h"
#include "ui/editor/host/EditorHost.h"

#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <random>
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

// A host around one fresh instance on a busy machine: its UI thread, which runs the 20 ms idle tick (or none) and
// holds the editor open (or not), and its activations of the instance, run on a thread of their own serialised with
// the ticks as on the one UI thread; the calling thread is the audio thread, at a real-time priority (where the
// system allows it), which counts its page faults per block.
class ActivatingHost
{
public:
  static constexpr int kRoundFrames = 128;

  ActivatingHost(bool idleTicks, bool editorOpen)
  {
    plug.UseEditorFactory(&TessaloomUI::MakeEditorHost);
    host.SetChannelConnections(2, 2);
    host.Reset(48000., kRoundFrames);
    Set(kGlobalPlay, 1.);
    plug.ProcessBlock(inputs, outputs, kRoundFrames);
    std::atomic<bool> opened{false};
    mUiThread = std::thread(
      [this, idleTicks, editorOpen, &opened]
      {
        std::optional<visage::ApplicationEditor> window;
        if (editorOpen)
        {
          window.emplace();
          window->setBounds(0, 0, 1200, 750);
          plug.SetApplicationEditor(&*window);
          plug.OnUIOpen();
        }
        opened.store(true);
        while (mTicking.load())
        {
          if (idleTicks)
          {
            const std::lock_guard ui(mUi);
            host.Idle();
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        plug.OnUIClose();
        plug.SetApplicationEditor(nullptr);
      });
    while (!opened.load())
      std::this_thread::yield();
    sched_param realTime{};
    realTime.sched_priority = 10;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &realTime);
  }
  ~ActivatingHost()
  {
    sched_param normal{};
    pthread_setschedparam(pthread_self(), SCHED_OTHER, &normal);
    mTicking.store(false);
    mUiThread.join();
  }
  ActivatingHost(const ActivatingHost&) = delete;
  ActivatingHost& operator=(const ActivatingHost&) = delete;

  void Set(int param, double plain) { host.SetParamFromHost(param, plug.GetParam(param)->ToNormalized(plain)); }

  // On the host's UI side: a VST3 host's restart (deactivate, stoppedMs without processing, then `before` and the
  // activation at rate) or, with deactivates false, the standalone's device start (`before`, then a reset without
  // deactivation). The activation's CPU time is kept when it is the longest.
  void Activate(double rate, bool deactivates, int stoppedMs, const std::function<void()>& before = {})
  {
    std::thread activation(
      [&]
      {
        if (deactivates)
        {
          {
            const std::lock_guard ui(mUi);
            host.Deactivate();
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(stoppedMs));
        }
        const std::lock_guard ui(mUi);
        // The host's own records of what the instance told it keep their memory, so that their growth is not
        // counted on the audio thread.
        host.ClearRecords();
        if (before)
          before();
        const double start = ThreadCpuSeconds();
        host.Reset(rate, kRoundFrames);
        longestActivation = std::max(longestActivation, ThreadCpuSeconds() - start);
      });
    activation.join();
  }

  // Blocks of kRoundFrames at rate: the first burstSeconds at once, as a host catching up after its restart renders them,
  // then in real time. beforeBlock(b) runs before block b, between blocks, as a host's parameter changes do.
  void Render(double rate, double seconds, double burstSeconds, const std::function<void(int)>& beforeBlock = {})
  {
    const int count = int(seconds * rate) / kRoundFrames;
    const int burst = int(burstSeconds * rate) / kRoundFrames;
    const auto period = std::chrono::duration<double>(kRoundFrames / rate);
    const auto begin = std::chrono::steady_clock::now();
    for (int b = 0; b < count; ++b)
    {
      if (b >= burst)
        std::this_thread::sleep_until(
          begin + std::chrono::duration_cast<std::chrono::steady_clock::duration>((b - burst) * period));
      if (beforeBlock)
        beforeBlock(b);
      const long before = ThreadFaults();
      plug.ProcessBlock(inputs, outputs, kRoundFrames);
      const long each = ThreadFaults() - before;
      faults += each;
      worstBlockFaults = std::max(worstBlockFaults, each);
      faultingBlocks += each > 0 ? 1 : 0;
    }
    blocks += count;
  }

  iplug::TestHost host{[](const iplug::InstanceInfo& info) -> std::unique_ptr<iplug::IPlug> { return MakePlug(info); }};
  TessaloomV2& plug = host.PlugAs<TessaloomV2>();
  std::vector<double> inL = std::vector<double>(kRoundFrames, 0.1), inR = std::vector<double>(kRoundFrames, -0.1);
  std::vector<double> outL = std::vector<double>(kRoundFrames), outR = std::vector<double>(kRoundFrames);
  double* inputs[2] = {inL.data(), inR.data()};
  double* outputs[2] = {outL.data(), outR.data()};
  long faults = 0, worstBlockFaults = 0, blocks = 0, faultingBlocks = 0;
  double longestActivation = 0.;

private:
  std::mutex mUi;
  std::atomic<bool> mTicking{true};
  std::thread mUiThread;
};

// The counters of the passes' hosts.
struct ActivationFaults
{
  void Add(const ActivatingHost& host)
  {
    faults += host.faults;
    worst = std::max(worst, host.worstBlockFaults);
    blocks += host.blocks;
    faultingBlocks += host.faultingBlocks;
    longestActivation = std::max(longestActivation, host.longestActivation);
  }
  void Report(benchmark::State& state) const
  {
    state.counters["faults_per_block"] = double(faults) / double(std::max<long>(blocks, 1));
    state.counters["faults"] = double(faults) / double(std::max<int64_t>(state.iterations(), 1));
    state.counters["worst_block_faults"] = double(worst);
    state.counters["faulting_blocks"] = double(faultingBlocks);
    state.counters["blocks"] = double(blocks);
    state.counters["longest_activation_cpu_ms"] = 1e3 * longestActivation;
  }

  long faults = 0, worst = 0, blocks = 0, faultingBlocks = 0;
  double longestActivation = 0.;
};

constexpr double kActivationRates[] = {192000., 44100., 96000., 48000.};

// BM_TakesRightAfterActivations: a host that stops and restarts processing again and again on a busy machine. Each
// round activates the instance at the next of 192, 44.1, 96 and 48 kHz, starts a take or loop in the very next block,
// records half a second, restarts processing at the same rate while it records, records half a second more and sets
// Input back to File. The restart is a VST3 host's (deactivate, 50 ms stopped, activate) or the standalone's device
// start (a reset without deactivation); it runs on a UI thread of the host's, which runs a 20 ms idle tick or none.
// After each activation the host renders a tenth of a second at once, as one catching up after its restart does, then
// sends blocks in real time. A fresh instance for each pass, whose memory no earlier take has written. Counted: the
// audio thread's page faults per block, in all, in the worst block and the blocks that took any; and the CPU time of
// the longest activation.
void BM_TakesRightAfterActivations(benchmark::State& state)
{
  const double mode = double(state.range(0));  // 1 Live, 2 Live Continuous
  const bool deactivates = state.range(1) != 0;
  const bool idleTicks = state.range(2) != 0;
  constexpr double kSegmentSeconds = 0.5;
  constexpr double kBurstSeconds = 0.1;
  constexpr int kStoppedMs = 50;
  BusyMachine busyMachine;
  ActivationFaults counted;
  for (auto _ : state)
  {
    ActivatingHost host(idleTicks, false);
    const char* error = nullptr;
    for (double rate : kActivationRates)
    {
      host.Activate(rate, deactivates, kStoppedMs);
      host.Set(kInputMode, mode);
      host.Render(rate, kSegmentSeconds, kBurstSeconds);
      if (!host.plug.Engine().Layer1Buffer().recording.load())
        error = "the take did not start";
      host.Activate(rate, deactivates, kStoppedMs);
      host.Render(rate, kSegmentSeconds, kBurstSeconds);
      if (!host.plug.Engine().Layer1Buffer().recording.load())
        error = "the restart ended the take";
      host.Set(kInputMode, 0.);
      host.plug.ProcessBlock(host.inputs, host.outputs, ActivatingHost::kRoundFrames);
      if (error != nullptr)
        break;
    }
    counted.Add(host);
    if (error != nullptr)
    {
      state.SkipWithError(error);
      break;
    }
  }
  busyMachine.Stop();
  counted.Report(state);
}
BENCHMARK(BM_TakesRightAfterActivations)
  ->ArgNames({"input", "deactivate", "idle_tick"})
  ->ArgsProduct({{1, 2}, {1, 0}, {0, 1}})
  ->Iterations(5)
  ->Unit(benchmark::kSecond);

// BM_StartsWithinASecondOfActivations: a VST3 host that toggles the instance's activation every 0.5 to 4 s of audio
// (deactivate, 50 ms stopped, activate at one of 192, 44.1, 96 and 48 kHz, drawn at random) on a busy machine, with
// the editor open or closed and the 20 ms idle tick running. Both layers play grains spread over their audio (Position
// 0.6, Jitter 0.5 s, Density 200 Hz, Size 0.3 s). While the instance is stopped the user picks the layer to record
// into and its loop length (Absolute, 1, 3 or 8 s); within a second of each activation the host switches Input to Live
// or Live Continuous (a no-op where it still is, so a loop of the same rate runs on through the restart), and sets it
// back to File before half of the restarts. Blocks as in BM_TakesRightAfterActivations, 12 activations on one fresh
// instance per pass, with the same counters.
void BM_StartsWithinASecondOfActivations(benchmark::State& state)
{
  const double mode = double(state.range(0));  // 1 Live, 2 Live Continuous
  const bool editorOpen = state.range(1) != 0;
  constexpr int kActivations = 12;
  constexpr double kLoopSeconds[] = {1., 3., 8.};
  constexpr double kBurstSeconds = 0.1;
  constexpr int kStoppedMs = 50;
  BusyMachine busyMachine;
  ActivationFaults counted;
  std::mt19937 random(11);
  for (auto _ : state)
  {
    ActivatingHost host(true, editorOpen);
    for (int layer : {0, 1})
    {
      const int offset = layer * kLayer2ParamOffset;
      host.Set(kV1Play + offset, 1.);
      host.Set(kV1Position + offset, 0.6);
      host.Set(kV1Jitter + offset, 0.5);
      host.Set(kV1Density + offset, 200.);
      host.Set(kV1Size + offset, 0.3);
      host.Set(kV1LiveLenMode + layer, 2.);
    }
    std::uniform_real_distribution<double> running(0.5, 4.), startAfter(0., 1.);
    for (int a = 0; a < kActivations; ++a)
    {
      const double rate = kActivationRates[random() % std::size(kActivationRates)];
      const int layer = int(random() % 2);
      const double loopSeconds = kLoopSeconds[random() % std::size(kLoopSeconds)];
      host.Activate(rate, true, kStoppedMs,
                    [&]
                    {
                      host.Set(kVoiceSel, double(layer));
                      host.Set(kV1LiveLen + layer, loopSeconds);
                    });
      const int start = int(startAfter(random) * rate) / ActivatingHost::kRoundFrames;
      host.Render(rate, running(random), kBurstSeconds,
                  [&](int b)
                  {
                    if (b == start)
                      host.Set(kInputMode, mode);
                  });
      if (random() % 2 == 0)
        host.Set(kInputMode, 0.);
    }
    counted.Add(host);
  }
  busyMachine.Stop();
  counted.Report(state);
}
BENCHMARK(BM_StartsWithinASecondOfActivations)
  ->ArgNames({"input", "editor"})
  ->ArgsProduct({{1, 2}, {1, 0}})
  ->Iterations(1)
  ->Unit(benchmark::kSecond);

// BM_ActivationAt192kHz: a VST3 host's restart (deactivate, activate at 192 kHz) of a fresh instance that processed
// a block at 48 kHz, whose layers keep loops of 30 s, with Input on File (an instance that records nothing) or on Live
// Continuous (a loop runs): the CPU time and page faults of the host's thread in the restart.
void BM_ActivationAt192kHz(benchmark::State& state)
{
  const double mode = double(state.range(0));  // 0 File, 2 Live Continuous
  constexpr int kBlock = 512;
  double cpu = 0.;
  long faults = 0;
  for (auto _ : state)
  {
    state.PauseTiming();
    iplug::TestHost host([](const iplug::InstanceInfo& info) { return MakePlug(info); });
    auto& plug = host.PlugAs<TessaloomV2>();
    host.SetChannelConnections(2, 2);
    const auto set = [&](int param, double plain)
    { host.SetParamFromHost(param, plug.GetParam(param)->ToNormalized(plain)); };
    set(kGlobalPlay, 1.);
    for (int layer : {0, 1})
    {
      set(kV1LiveLenMode + layer, 2.);
      set(kV1LiveLen + layer, 30.);
    }
    host.Reset(48000., kBlock);
    std::vector<double> in(kBlock, 0.25), outL(kBlock), outR(kBlock);
    double* inputs[2] = {in.data(), in.data()};
    double* outputs[2] = {outL.data(), outR.data()};
    set(kInputMode, mode);
    plug.ProcessBlock(inputs, outputs, kBlock);
    host.Idle();
    state.ResumeTiming();
    const double cpuBefore = ThreadCpuSeconds();
    const long faultsBefore = ThreadFaults();
    host.Deactivate();
    host.Reset(192000., kBlock);
    cpu += ThreadCpuSeconds() - cpuBefore;
    faults += ThreadFaults() - faultsBefore;
    state.PauseTiming();
    set(kInputMode, 0.);
    plug.ProcessBlock(inputs, outputs, kBlock);
    state.ResumeTiming();
  }
  const double n = double(std::max<int64_t>(state.iterations(), 1));
  state.counters["activation_cpu_ms"] = 1e3 * cpu / n;
  state.counters["activation_faults"] = double(faults) / n;
}
BENCHMARK(BM_ActivationAt192kHz)->ArgName("input")->Arg(0)->Arg(2)->Iterations(10)->Unit(benchmark::kMillisecond);
}  // namespace
