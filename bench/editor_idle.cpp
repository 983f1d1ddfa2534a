// CPU the Quillfen editor uses while idle, as a Linux VST3 host shows it: the built module is loaded with dlopen,
// its view is attached to a window on a private Xvfb server, a click on a page tab picks the page, the pointer is
// parked outside the plug-in's window, and the host's run loop then fires the plug-in's timers at the rates they
// asked for. Nothing plays (the processor is active but no audio is processed) and no input arrives. The aim is
// under 2 % of a core on every page over 20 s.
//
//   taskset -c 2-7 build/bench/bench_editor_idle --benchmark_filter='seconds:20/'  # five pages, 20 s each
//   taskset -c 2-7 build/bench/bench_editor_idle --benchmark_filter='seconds:2/'   # smoke run, 2 s each
//
// `core_percent` is the process's CPU time (every thread of the plug-in and of the host loop, from
// CLOCK_PROCESS_CPUTIME_ID) per wall second; CPU is that time in total, Time the wall time. The X server's own
// work is not in it. Skipped when no Xvfb is installed.
// The SDK comes before the X headers, whose macros (None, Bool, Status) would break it.
#include "bench/CpuSeconds.h"
#include "tests/PrivateXServer.h"
#include "tests/vst3/BuiltModule.h"
#include "tests/vst3/ModuleLibrary.h"
#include "tests/vst3/TestRunLoop.h"

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <benchmark/benchmark.h>

#include "tests/vst3/HostWindow.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <string>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
constexpr const char* kPageNames[] = {"GRAIN", "TEXTURE", "SYNTH", "FX", "MOD"};
// The editor's default size, at scale 1 on a server without Xft.dpi.
constexpr int kEditorWidth = 1280;
constexpr int kEditorHeight = 752;
// The page tabs at the default size: five 72-pixel segments from x = 850, the header's row 12..48.
constexpr int kFirstTabCentreX = 886;
constexpr int kTabPitch = 72;
constexpr int kTabCentreY = 30;
// Where the pointer rests while measuring: on the screen, off the host window.
constexpr int kScreenWidth = 1600;
constexpr int kScreenHeight = 1000;
constexpr int kRestX = kScreenWidth - 20;
constexpr int kRestY = kScreenHeight - 20;
// Long enough for the first paint, a page switch and its repaint to finish before the measurement starts.
constexpr std::chrono::milliseconds kSettle(1500);

// The private server lives as long as the program; DISPLAY points at it.
bool ServerRunning()
{
  static PrivateXServer server;
  static const bool running =
    server.start((std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24").c_str());
  return running;
}

// One instance, initialised and active as a host keeps it while the user looks at its editor.
class ActiveInstance : public vst3test::ModuleInstance
{
public:
  explicit ActiveInstance(IPluginFactory* factory) : ModuleInstance(factory, vst3test::kQuillfenModule.classId)
  {
    if (!ModuleInstance::Ok())
      return;
    ProcessSetup setup{kRealtime, kSample32, 256, 48000.0};
    mActive = processor->setupProcessing(setup) == kResultOk && component->setActive(true) == kResultOk &&
              processor->setProcessing(true) == kResultOk;
  }
  ~ActiveInstance()
  {
    if (mActive)
    {
      processor->setProcessing(false);
      component->setActive(false);
    }
  }
  bool Ok() const { return mActive; }

private:
  bool mActive = false;
};

// The host's window with the plug-in's view attached, on the host's run loop.
class OpenEditor
{
public:
  explicit OpenEditor(IEditController* controller)
  {
    if (mWindow.display == nullptr)
      return;
    mView = controller->createView(ViewType::kEditor);
    if (mView == nullptr)
      return;
    mView->setFrame(&mFrame);
    ViewRect size;
    mAttached = mView->getSize(&size) == kResultOk && size.getWidth() == kEditorWidth &&
                size.getHeight() == kEditorHeight &&
                mView->attached(mWindow.Id(), kPlatformTypeX11EmbedWindowID) == kResultOk;
  }
  ~OpenEditor()
  {
    if (mAttached)
      mView->removed();
    if (mView)
      mView->release();
  }
  OpenEditor(const OpenEditor&) = delete;
  OpenEditor& operator=(const OpenEditor&) = delete;
  bool Ok() const { return mAttached; }

  // The host's loop for that long: window events as they come, each timer at its own period.
  void Run(std::chrono::milliseconds duration) { mLoop.RunFor(duration); }

  // A press and release on the page's tab, then the pointer moves off the window and stays there.
  void ClickTab(int page)
  {
    XTestFakeMotionEvent(mWindow.display, -1, kFirstTabCentreX + kTabPitch * page, kTabCentreY, CurrentTime);
    XTestFakeButtonEvent(mWindow.display, 1, True, CurrentTime);
    XTestFakeButtonEvent(mWindow.display, 1, False, CurrentTime);
    XTestFakeMotionEvent(mWindow.display, -1, kRestX, kRestY, CurrentTime);
    XFlush(mWindow.display);
  }

  // The pixels the window shows, to tell that a page switch took effect.
  std::vector<char> Pixels()
  {
    XImage* image = XGetImage(mWindow.display, mWindow.window, 0, 0, kEditorWidth, kEditorHeight, AllPlanes, ZPixmap);
    if (image == nullptr)
      return {};
    std::vector<char> pixels(image->data, image->data + image->bytes_per_line * image->height);
    XDestroyImage(image);
    return pixels;
  }

private:
  // Destroyed last, after the view has left it.
  vst3test::HostWindow mWindow{kEditorWidth, kEditorHeight};
  vst3test::TestRunLoop mLoop;
  vst3test::TestPlugFrame mFrame{&mLoop};
  IPlugView* mView = nullptr;
  bool mAttached = false;
};

void EditorIdle(benchmark::State& state)
{
  const int page = static_cast<int>(state.range(0));
  const std::chrono::milliseconds wall(state.range(1) * 1000);
  state.SetLabel(kPageNames[page]);
  if (!ServerRunning())
  {
    state.SkipWithError("no private X server: Xvfb is not installed or did not start");
    return;
  }
  vst3test::ModuleLibrary module(vst3test::kQuillfenModule.path);
  if (module.factory == nullptr)
  {
    state.SkipWithError("the Quillfen module did not load");
    return;
  }
  ActiveInstance instance(module.factory);
  if (!instance.Ok())
  {
    state.SkipWithError("the instance did not initialise and activate");
    return;
  }
  OpenEditor editor(instance.controller);
  if (!editor.Ok())
  {
    state.SkipWithError("the editor view did not open at its default size");
    return;
  }
  editor.Run(kSettle);
  const std::vector<char> before = editor.Pixels();
  editor.ClickTab(page);
  editor.Run(kSettle);
  // The first page is the one that opens; every other must change what the window shows.
  if (page != 0 && editor.Pixels() == before)
  {
    state.SkipWithError("the click on the tab did not switch the page");
    return;
  }

  double cpu = 0.0;
  double seconds = 0.0;
  for (auto _ : state)
  {
    const double cpuStart = ProcessCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    editor.Run(wall);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cpu = ProcessCpuSeconds() - cpuStart;
  }
  state.counters["core_percent"] = 100.0 * cpu / seconds;
}
BENCHMARK(EditorIdle)
  ->ArgNames({"page", "seconds"})
  ->ArgsProduct({{0, 1, 2, 3, 4}, {20, 2}})
  ->Iterations(1)
  ->MeasureProcessCPUTime()
  ->Unit(benchmark::kSecond);
}  // namespace
