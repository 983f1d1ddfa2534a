// The longest step the UI thread takes while a preset of two full layers (2 × 150 s stereo at 48 kHz, about
// 115 MB) loads with the editor open, into a 44.1 kHz session (its audio converted) and into a 48 kHz one (the
// argument of the load benchmark), and while it is saved. The audio block runs on a
// thread of its own, paced like a device; the UI thread calls the load or the save, then ticks every 20 ms until
// the work is done and the old audio is gone. Every call and tick on the UI thread is one step: max_step_cpu_ms
// is the longest in CPU time, max_step_wall_ms in wall time (which a busy machine stretches). The benchmark's
// own time is the wall time from the request until the load is applied (its audio plays in the audio block) or the
// save is selected; pitch_ms is the mean wall time from the request until both layers' pitch analyses have arrived
// as well, which the load thread makes after it handed the audio over. max_apply_cpu_ms is the longest application
// of a finished load alone: the tick's first step, timed as a step of its own.
// Beside them: how long closing the instance takes while that preset loads (the time since the request is the
// argument, in ms), and how much the process's peak memory grows over 20 quick loads of a preset of one minute of
// one layer (about 23 MB), each asked for one idle tick after the one before, over the resident size before them.
#include "core/MakePlug.h"
#include "core/TessaloomV2.h"
#include "platform/iplug/TestHost.h"
#include "platform/visage/ApplicationEditor.h"
#include "platform/visage/PopupMenu.h"
#include "storage/presets/PresetFile.h"
#include "ui/editor/host/EditorHost.h"

#include "bench/CpuSeconds.h"
#include "bench/ProcStatus.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace
{
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kSessionRate = 44100.;  // unless a benchmark names another
constexpr int kBlock = 512;
constexpr double kPresetDryWet = 0.3;

std::unique_ptr<iplug::IPlug> Make(const iplug::InstanceInfo& info) { return MakePlug(info); }

// A private home for the preset folders, made once per program.
const fs::path& Home()
{
  static const fs::path home = []
  {
    std::string dir = (fs::temp_directory_path() / "bench-preset-XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr)
      std::abort();
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
      setenv(name, dir.c_str(), 1);
    setenv("XDG_DATA_DIRS", (dir + "/shared").c_str(), 1);
    return fs::path(dir);
  }();
  return home;
}

// A preset file in the private home: a 48 kHz instance with Dry/Wet at kPresetDryWet, filled by fill.
template <typename Fill> std::string WritePreset(const char* name, Fill fill)
{
  Home();  // before the instance, which finds its folders through the environment
  iplug::TestHost host(Make);
  host.Reset(48000., kBlock);
  auto& plug = host.PlugAs<TessaloomV2>();
  plug.GetParam(kDryWet)->Set(kPresetDryWet);
  fill(plug);
  iplug::IByteChunk chunk;
  if (!plug.SerializeState(chunk))
    std::abort();
  const std::string file = (Home() / name).string();
  if (!Tessaloom::Persistence::WritePresetFileAtomic(file, chunk.GetData(), chunk.Size()))
    std::abort();
  return file;
}

// The preset: both layers' own buffers full (150 s at 48 kHz), Dry/Wet at kPresetDryWet.
const std::string& BigPreset()
{
  const auto fill = [](TessaloomV2& plug)
  {
    plug.GetParam(kV2Buffer)->Set(1.);
    plug.OnParamChange(kV2Buffer);
    plug.Engine().EnsureLayer2Buffer();
    for (SampleBuffer* buffer : {&plug.Engine().Layer1Buffer(), plug.Engine().Layer2OwnBuffer()})
    {
      buffer->sampleRate = 48000.f;
      for (size_t i = 0; i < buffer->left.size(); ++i)
      {
        buffer->left[i] = 0.5f * std::sin(float(i % 48000) * 0.0131f);
        buffer->right[i] = 0.5f * std::sin(float(i % 44100) * 0.0173f);
      }
      buffer->length = buffer->capacity;
    }
  };
  static const std::string path = WritePreset("Big.tv2p", fill);
  return path;
}

// An instance at the session rate with its editor open and an audio thread running blocks at the device's pace.
class Session
{
public:
  explicit Session(double sessionRate = kSessionRate) : mHost(Make), mPlug(mHost.PlugAs<TessaloomV2>())
  {
    visage::PopupMenu::setHeadless(true);
    mPlug.UseEditorFactory(&TessaloomUI::MakeEditorHost);
    mHost.Reset(sessionRate, kBlock);
    mApp.setBounds(0, 0, 1200, 750);
    mPlug.SetApplicationEditor(&mApp);
    mPlug.OnUIOpen();
    mAudio = std::thread(
      [this, sessionRate]
      {
        const auto period = std::chrono::microseconds(int64_t(1e6 * kBlock / sessionRate));
        auto next = Clock::now();
        while (!mStop.load())
        {
          mHost.Process(kBlock);
          next += period;
          std::this_thread::sleep_until(next);
        }
      });
  }
  ~Session()
  {
    mStop.store(true);
    mAudio.join();
    mPlug.OnUIClose();
    mPlug.SetApplicationEditor(nullptr);
  }

  TessaloomV2& Plug() { return mPlug; }

  // One UI-thread step, timed.
  void Step(const std::function<void()>& step)
  {
    const double cpu = ThreadCpuSeconds();
    const auto wall = Clock::now();
    step();
    maxCpu = std::max(maxCpu, ThreadCpuSeconds() - cpu);
    maxWall = std::max(maxWall, std::chrono::duration<double>(Clock::now() - wall).count());
  }
  // Idle ticks every 20 ms until done holds (false after a minute), then `after` ticks more. The tick's first step,
  // applying a finished preset load, is also timed on its own (maxApplyCpu).
  bool TickUntil(const std::function<bool()>& done, int after)
  {
    const auto limit = Clock::now() + std::chrono::seconds(60);
    auto next = Clock::now();
    for (int extra = 0; extra < after || !done();)
    {
      if (Clock::now() > limit)
        return false;
      extra += done() ? 1 : 0;
      next += std::chrono::milliseconds(20);
      std::this_thread::sleep_until(next);
      const double cpu = ThreadCpuSeconds();
      Step([&] { mPlug.PresetFiles().ApplyFinishedProjectLoad(); });
      maxApplyCpu = std::max(maxApplyCpu, ThreadCpuSeconds() - cpu);
      Step([&] { mHost.Idle(); });
    }
    return true;
  }
  // Untimed: ticks until the init patch holds no audio.
  void EmptyLayers()
  {
    mPlug.PresetFiles().ChooseDefaultPreset();
    for (int i = 0; i < 500 && Installed(); ++i)
    {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      mHost.Idle();
    }
  }
  // Both layers play a pitch analysis.
  bool Pitched()
  {
    const SampleBuffer* own = mPlug.Engine().Layer2OwnBuffer();
    return mPlug.Engine().Layer1Buffer().analysis.current.load() != nullptr && own != nullptr &&
           own->analysis.current.load() != nullptr;
  }
  // Both layers hold the preset's audio, converted to the session's rate.
  bool Installed()
  {
    const SampleBuffer* own = mPlug.Engine().Layer2OwnBuffer();
    return mPlug.Engine().Layer1Buffer().length > 6'000'000 && own != nullptr && own->length > 6'000'000;
  }

  double maxCpu = 0.;
  double maxWall = 0.;
  double maxApplyCpu = 0.;

private:
  iplug::TestHost mHost;
  TessaloomV2& mPlug;
  visage::ApplicationEditor mApp;
  std::atomic<bool> mStop{false};
  std::thread mAudio;
};

void Report(benchmark::State& state, const Session& session)
{
  state.counters["max_step_cpu_ms"] = session.maxCpu * 1e3;
  state.counters["max_step_wall_ms"] = session.maxWall * 1e3;
  state.counters["max_apply_cpu_ms"] = session.maxApplyCpu * 1e3;
}

void BM_PresetLoadUiSteps(benchmark::State& state)
{
  const std::string path = BigPreset();
  Session session(double(state.range(0)));
  double pitchSeconds = 0.;
  for (auto _ : state)
  {
    session.EmptyLayers();
    session.Plug().GetParam(kDryWet)->Set(0.9);
    const auto start = Clock::now();
    session.Step([&] { session.Plug().PresetFiles().LoadPresetFile(path); });
    const bool applied = session.TickUntil(
      [&] { return session.Plug().GetParam(kDryWet)->Value() == kPresetDryWet && session.Installed(); }, 0);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    if (!applied || !session.TickUntil([&] { return session.Pitched(); }, 0))
      state.SkipWithError("the preset was not applied with its pitch");
    pitchSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    // The ticks that free the replaced audio and start what follows an install.
    if (!session.TickUntil([] { return true; }, 10))
      state.SkipWithError("the ticks after the load did not run");
  }
  Report(state, session);
  state.counters["pitch_ms"] = pitchSeconds * 1e3 / double(std::max<int64_t>(state.iterations(), 1));
}
BENCHMARK(BM_PresetLoadUiSteps)->Arg(44100)->Arg(48000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);

void BM_PresetSaveUiSteps(benchmark::State& state)
{
  const std::string path = BigPreset();
  Session session;
  session.Plug().PresetFiles().LoadPresetFile(path);
  if (!session.TickUntil([&] { return session.Installed(); }, 10))
    state.SkipWithError("the preset was not applied");
  session.maxCpu = session.maxWall = session.maxApplyCpu = 0.;
  const std::string target = (Home() / "Saved.tv2p").string();
  for (auto _ : state)
  {
    session.Plug().PresetFiles().Library().SetCurrentIndex(-1);
    const auto start = Clock::now();
    session.Step([&] { session.Plug().PresetFiles().SavePresetFile(target); });
    const bool saved =
      session.TickUntil([&] { return session.Plug().PresetFiles().Library().CurrentPresetName() == "Saved"; }, 0);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    if (!saved)
      state.SkipWithError("the save did not finish");
  }
  Report(state, session);
}
BENCHMARK(BM_PresetSaveUiSteps)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);

void BM_CloseWhileLoading(benchmark::State& state)
{
  const std::string path = BigPreset();
  for (auto _ : state)
  {
    std::optional<Session> session(std::in_place);
    session->Plug().PresetFiles().LoadPresetFile(path);
    std::this_thread::sleep_for(std::chrono::milliseconds(state.range(0)));
    const auto start = Clock::now();
    session.reset();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
}
BENCHMARK(BM_CloseWhileLoading)
  ->Arg(50)
  ->Arg(300)
  ->Arg(1000)
  ->UseManualTime()
  ->Unit(benchmark::kMillisecond)
  ->Iterations(3);

// Layer 1 holds a minute at 48 kHz.
const std::string& MinutePreset()
{
  const auto fill = [](TessaloomV2& plug)
  {
    SampleBuffer& buffer = plug.Engine().Layer1Buffer();
    buffer.sampleRate = 48000.f;
    for (size_t i = 0; i < 48000 * 60; ++i)
      buffer.left[i] = buffer.right[i] = 0.5f * std::sin(float(i % 48000) * 0.0131f);
    buffer.length = 48000 * 60;
  };
  static const std::string path = WritePreset("Minute.tv2p", fill);
  return path;
}

// Starts the kernel's resident peak (VmHWM) afresh.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void BM_QuickLoadsPeakMemory(benchmark::State& state)
{
  const std::string path = MinutePreset();
  Session session;
  double growth = 0.;
  for (auto _ : state)
  {
    ResetPeak();
    const double before = ProcStatusMiB("VmRSS");
    for (int i = 0; i < 20; ++i)
    {
      session.Plug().PresetFiles().LoadPresetFile(path);
      session.TickUntil([] { return true; }, 1);
    }
    if (!session.TickUntil([&] { return session.Plug().Engine().Layer1Buffer().length > 2'000'000; }, 10))
      state.SkipWithError("the preset was not applied");
    growth = std::max(growth, ProcStatusMiB("VmHWM") - before);
  }
  state.counters["peak_growth_mb"] = growth;
}
BENCHMARK(BM_QuickLoadsPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);
}  // namespace
