// The X11 window of an editor: its own connection, a software back buffer shown with XPutImage, the event
// loop with timers and coalesced redraws, display scale, cursors, keyboard focus and XDND file drops. Top-level,
// or embedded in a host's window (created as its child, with the XEMBED info property) and then driven by the
// host's loop through connectionFd, processPendingEvents and tick.
#pragma once

#include "platform/visage/FrameHost.h"
#include "platform/visage/RasterCanvas.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace visage
{
class ApplicationEditor;

struct WindowOptions
{
  std::string title = "Window";
  float width = 800.0f;  // logical units
  float height = 600.0f;
  float minWidth = 1.0f, minHeight = 1.0f;
  float maxWidth = 16384.0f, maxHeight = 16384.0f;
  unsigned long parent = 0;  // a host's window to embed into; 0 for a top-level window
  // Top-level windows: where the window's corner goes on the screen (device pixels; negative: the window manager
  // decides), and the WM_CLASS name (empty: the title).
  int x = -1, y = -1;
  std::string windowClass;
  // Top-level windows: shown at once, or (false) only by map(), once their content is ready.
  bool mapAtOnce = true;
};

// Display scale from an X resource database string: Xft.dpi / 96, else 1.
float displayScaleFromResources(const char* resources);
// The scale of the default X display (1 when there is none), for sizing a window before it exists.
float defaultDisplayScale();

// How a wait for a connection to take more bytes ended.
enum class SendWait
{
  Ready,
  Stopped,
  Failed,
};
// Waits until fd can be written without blocking, asking stop (when given) every waitMs. A hung-up or failed
// connection counts as Ready, so that the write which follows lets Xlib see it; a descriptor that is not open, or a
// poll that fails other than by an interruption, gives Failed at once rather than being asked again forever.
SendWait waitToSend(int fd, int waitMs, const std::function<bool()>& stop);

class Window
{
public:
  // Opens the window for the editor's frame tree; null with a reason when X is unavailable.
  static std::unique_ptr<Window> open(ApplicationEditor& editor, const WindowOptions& options,
                                      std::string* error = nullptr);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // The X connection's file descriptor, for a host run loop to watch.
  int connectionFd() const;
  // Handles every X event that has arrived.
  void processPendingEvents();
  // Runs due timers and paints pending redraws (at most once per frame interval).
  void tick();
  // Standalone: processes events, timers and redraws until quit(), or the window is closed or destroyed by
  // another X client (the window then counts as gone: isOpen() is false).
  void runEventLoop();
  void quit() { running_ = false; }
  // Standalone: asked on every pass of the loop, before each paint, between the bands of rows a paint draws and
  // between the frames of a band and while a strip of it waits for the connection; once it holds, the loop ends as by
  // quit() without drawing or sending further.
  // For a stop that a signal handler requests by setting a flag, which this reads.
  std::function<bool()> quitWhen;
  bool isOpen() const { return window_ != 0; }
  // Shows a window opened with mapAtOnce false.
  void map();

  unsigned long nativeWindow() const { return window_; }
  float dpiScale() const { return scale_; }
  float logicalWidth() const { return logicalWidth_; }
  float logicalHeight() const { return logicalHeight_; }
  void setLogicalSize(float width, float height);
  void setSizeLimits(float minWidth, float minHeight, float maxWidth, float maxHeight);
  // Paints the damaged area now.
  void paint();
  void setTitle(const std::string& title);

  // Timers run on the thread that calls tick() or runEventLoop(). No callback of the window (timers, close
  // request, frame handlers) may destroy the window itself: it is still running; quit() and close afterwards.
  int startTimer(double intervalMs, std::function<void()> callback);
  void stopTimer(int id);

  // Standalone: the user asked to close the window (default: quit the loop).
  std::function<void()> onCloseRequest;

  static constexpr double kFrameIntervalMs = 1000.0 / 60.0;
  // With quitWhen set, a paint draws and sends a large damaged area in bands of this many device rows, so that a stop
  // request waits for one band rather than for the whole window (a window at twice the scale is millions of pixels).
  static constexpr int kPaintBandRows = 256;
  // With quitWhen set, the rows of a band go to the server in strips of at most this many bytes, each once the
  // connection can take it without blocking; until then a stop request is looked for every kSendWaitMs.
  static constexpr int kSendStripBytes = 64 * 1024;
  static constexpr int kSendWaitMs = 10;

private:
  struct Timer
  {
    int id;
    double intervalMs;
    std::chrono::steady_clock::time_point due;
    std::function<void()> callback;
  };
  struct Atoms;

  Window(ApplicationEditor& editor);
  bool create(const WindowOptions& options, std::string* error);
  // Steps of create: the window manager's or the embedder's properties, the input method and drops, then the
  // canvas and the frame host's hooks.
  void announceWindow(const WindowOptions& options);
  void openInput();
  void attachToHost(int deviceWidth, int deviceHeight);
  // Handles the X events Xlib holds, after flushing the requests and reading the connection when asked.
  void processEvents(bool readConnection);
  void handleEvent(void* xevent);
  void handleButtonPress(void* xevent);
  void handleKey(void* xevent);
  void applySize(int deviceWidth, int deviceHeight);
  void applyCursor(MouseCursor cursor);
  double nextWakeMs() const;
  // Sends these device rows of the canvas to the window; false, with the rest unsent, when a stop was requested or
  // the connection cannot be waited on.
  bool sendRows(int x0, int x1, int top, int bottom);
  // Quits when quitWhen holds; true then.
  bool quitRequested();
  double now() const;

  ApplicationEditor& editor_;
  FrameHost& host_;
  void* display_ = nullptr;  // Display*
  unsigned long window_ = 0;
  unsigned long parent_ = 0;
  void* gc_ = nullptr;
  std::unique_ptr<Atoms> atoms_;
  std::unique_ptr<class XdndReceiver> dnd_;
  void* inputMethod_ = nullptr;  // XIM
  void* inputContext_ = nullptr;  // XIC
  void* ximage_ = nullptr;  // XImage over the canvas pixels
  std::unique_ptr<RasterCanvas> canvas_;
  float scale_ = 1.0f;
  float logicalWidth_ = 0.0f, logicalHeight_ = 0.0f;
  float minWidth_ = 1.0f, minHeight_ = 1.0f, maxWidth_ = 16384.0f, maxHeight_ = 16384.0f;
  int placedX_ = -1, placedY_ = -1;
  bool running_ = false;
  bool mapped_ = false;
  bool keyRepeating_ = false;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastPaint_;
  std::vector<Timer> timers_;
  // The ids of the timers due in the current tick; kept so that a tick allocates nothing.
  std::vector<int> dueTimers_;
  int nextTimerId_ = 1;
  std::vector<unsigned long> cursors_;
  MouseCursor cursor_ = MouseCursor::Arrow;
};
}  // namespace visage
