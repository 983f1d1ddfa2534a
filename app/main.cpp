// Entry point of the standalone program: one instance per user, the command line, devices, the main window.
#include "app/CommandLine.h"
#include "app/WindowCapture.h"
#include "core/MakePlug.h"
#include "platform/iplug/app/AppDisplay.h"
#include "platform/iplug/app/AppHost.h"
#include "platform/iplug/editor/EditorWindow.h"
#include "platform/os/FileSizeSignal.h"
#include "platform/os/SingleInstance.h"
#include "platform/visage/ApplicationEditor.h"
#include "ui/editor/host/EditorHost.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>

namespace
{
constexpr const char* kProduct = "Tessaloom";
constexpr double kScreenshotDelayMs = 500.0;
// Letting go of the devices waits on their drivers and audio servers; one that hangs just then must not keep the
// program, and with it the single-instance lock, alive after the window has gone.
constexpr std::chrono::seconds kDeviceCloseLimit{10};
// Closing the X connection, the program's last step, waits until the server has handled every request sent (the
// window's last picture among them); a server starved of CPU may take seconds for that.
constexpr std::chrono::seconds kDisplayCloseLimit{1};

volatile std::sig_atomic_t gStopRequested = 0;

void RequestStop(int) { gStopRequested = 1; }

// Ctrl+C in the terminal and a desktop's log-out end the program through its normal close path. A write to a
// socket whose peer is gone (an audio server that stopped) fails with EPIPE instead of ending the program, so the
// host can notice the lost stream and run on silent; a write past the file-size limit fails with EFBIG, so a save
// that meets the limit fails with its message.
void InstallStopHandlers()
{
  os::FailWritesPastFileSizeLimit();
  struct sigaction action
  {
  };
  action.sa_handler = RequestStop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  struct sigaction ignore
  {
  };
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

// Ends the process with the given status, saying what was late, unless destroyed within the limit.
class ExitUnlessDoneWithin
{
public:
  ExitUnlessDoneWithin(std::chrono::seconds limit, int status, const char* late)
    : mThread(
        [this, limit, status, late]
        {
          std::unique_lock<std::mutex> lock(mMutex);
          if (mDoneChanged.wait_for(lock, limit, [this] { return mDone; }))
            return;
          std::fprintf(stderr, "Tessaloom: %s; quitting anyway\n", late);
          std::_Exit(status);
        })
  {
  }
  ~ExitUnlessDoneWithin()
  {
    {
      std::lock_guard<std::mutex> lock(mMutex);
      mDone = true;
    }
    mDoneChanged.notify_one();
    mThread.join();
  }
  ExitUnlessDoneWithin(const ExitUnlessDoneWithin&) = delete;
  ExitUnlessDoneWithin& operator=(const ExitUnlessDoneWithin&) = delete;

private:
  std::mutex mMutex;
  std::condition_variable mDoneChanged;
  bool mDone = false;
  std::thread mThread;
};

// The host from its start until its devices have closed. The window, its UI closed, is left to the caller, to go
// once the host and with it the plug-in (whose pending saves finish as it goes) have gone.
int RunHost(const CommandLine& line, os::SingleInstance& instance, std::unique_ptr<iplug::EditorWindow>& window)
{
  const bool ioOff = line.noIO || !line.screenshotPath.empty();
  iplug::AppHost host(
    [ioOff](const iplug::InstanceInfo& info) -> std::unique_ptr<iplug::IPlug>
    {
      iplug::InstanceInfo withDevices = info;
      withDevices.devicesOff = ioOff;
      std::unique_ptr<TessaloomV2> plug = MakePlug(withDevices);
      if (plug)
        plug->UseEditorFactory(&TessaloomUI::MakeEditorHost);
      return plug;
    },
    {kProduct, kProduct});
  host.screenshotPath = line.screenshotPath;
  host.noIO = ioOff;
  host.Init();
  host.TryToChangeAudio();

  std::string error;
  if (!host.OpenWindow(host.Plug().GetPluginName(), &error))
  {
    std::fprintf(stderr, "Tessaloom: cannot open the window: %s\n", error.c_str());
    return 1;
  }
  instance.publishWindow(host.Window()->nativeWindow());
  // The signal interrupts the loop's wait when it lands on this thread; landing on another, it is seen within the
  // loop's longest wait. A paint in progress stops at its next band.
  host.Window()->quitWhen = [] { return gStopRequested != 0; };

  int exitCode = 0;
  if (!host.screenshotPath.empty())
  {
    host.Window()->startTimer(kScreenshotDelayMs,
                              [&host, &exitCode]
                              {
                                std::string why;
                                if (!CaptureWindowToPng(host.Editor(), host.screenshotPath.c_str(), &why))
                                {
                                  std::fprintf(stderr, "Tessaloom: screenshot failed: %s\n", why.c_str());
                                  exitCode = 1;
                                }
                                host.Quit();
                              });
  }
  host.Run();
  window = host.ReleaseWindow();
  ExitUnlessDoneWithin limit(kDeviceCloseLimit, exitCode, "the devices did not close in time");
  host.CloseDevices();
  return exitCode;
}

int Run(const CommandLine& line)
{
  os::SingleInstance instance(kProduct);
  if (instance.status() == os::SingleInstance::Status::AlreadyRunning)
  {
    if (const auto window = instance.publishedWindow())
      iplug::RaiseWindow(*window, kProduct);
    if (!line.screenshotPath.empty())
    {
      std::fprintf(stderr, "Tessaloom is already running; no screenshot was taken\n");
      return 1;
    }
    std::fprintf(stderr, "Tessaloom is already running; its window was brought to the front\n");
    return 0;
  }
  if (instance.status() == os::SingleInstance::Status::Unavailable)
    std::fprintf(stderr, "Tessaloom: no lock file (%s); not checking for a running instance\n",
                 instance.lockFile().empty() ? "no runtime or state folder" : instance.lockFile().c_str());

  if (!iplug::HasDisplay())
  {
    std::fprintf(stderr, "Tessaloom needs an X display (DISPLAY is not set or unreachable); without one, take a "
                         "screenshot with: xvfb-run -a Tessaloom --screenshot out.png\n");
    return 1;
  }

  std::unique_ptr<iplug::EditorWindow> window;
  const int exitCode = RunHost(line, instance, window);
  ExitUnlessDoneWithin limit(kDisplayCloseLimit, exitCode, "the X server did not answer in time");
  window.reset();
  return exitCode;
}
}  // namespace

int main(int argc, char** argv)
{
  InstallStopHandlers();
  try
  {
    return Run(ParseCommandLine(argc, argv));
  }
  catch (const std::exception& e)
  {
    std::fprintf(stderr, "Tessaloom: %s\n", e.what());
  }
  catch (...)
  {
    std::fprintf(stderr, "Tessaloom: unexpected failure\n");
  }
  return 1;
}
