// X11 queries of the standalone program.
#include "platform/iplug/app/AppDisplay.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstring>

namespace iplug
{
namespace
{
// Asks the X server for the screen's usable area and brings another window to the front. The
// queries go through one lazily opened connection, and those that send requests first put an error
// scope on the stack, so a stale window id yields a failed call. Work area figures come from root
// window properties, with the whole screen as the starting value, and the placement arithmetic
// needs no display.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// One connection for every query of the program's life. Xvfb resets itself (and refuses connections for a moment)
// whenever its last client leaves, so short-lived connections would make a headless start fail at random.
Display* SharedDisplay()
{
  static Display* display = nullptr;
  // A failed open leaves the pointer null, so the next call tries again.
  if (!display)
    display = XOpenDisplay(nullptr);
  return display;
}

// X errors of a stretch of requests (a window id that no longer exists) are ignored instead of ending the process.
class ErrorScope
{
public:
  explicit ErrorScope(Display* display) : mDisplay(display) { mPrevious = XSetErrorHandler(IgnoreXError); }
  ~ErrorScope()
  {
    // Xlib reports errors asynchronously; waiting for the server here delivers those of the
    // scope's requests while the ignoring handler is still installed.
    XSync(mDisplay, False);
    XSetErrorHandler(mPrevious);
  }
  ErrorScope(const ErrorScope&) = delete;
  ErrorScope& operator=(const ErrorScope&) = delete;

private:
  Display* mDisplay;
  XErrorHandler mPrevious = nullptr;
};

// Succeeds only if the property holds at least `count` values; `out` must have room for them and
// is untouched on failure.
bool ReadCardinals(Display* display, ::Window window, const char* name, long count, long* out)
{
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom atom = XInternAtom(display, name, True);
  if (atom == None || XGetWindowProperty(display, window, atom, 0, 1024, False, XA_CARDINAL, &type, &format, &items,
                                         &after, &data) != Success)
    return false;
  bool ok = false;
  if (data && type == XA_CARDINAL && format == 32 && items >= static_cast<unsigned long>(count))
  {
    // Xlib hands over format 32 data as an array of C longs, even where a long has 64 bits.
    std::memcpy(out, data, sizeof(long) * static_cast<std::size_t>(count));
    ok = true;
  }
  if (data)
    XFree(data);
  return ok;
}
}  // namespace

bool HasDisplay() { return SharedDisplay() != nullptr; }

std::optional<WorkArea> QueryWorkArea()
{
  Display* display = SharedDisplay();
  if (!display)
    return std::nullopt;
  ErrorScope errors(display);
  const ::Window root = DefaultRootWindow(display);
  const int screen = DefaultScreen(display);
  WorkArea area{0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)};
  long desktop = 0;
  // The limit of 64 keeps the read below inside `areas`: desktop 64 needs 4 * 65 = 260 values,
  // exactly its size.
  if (!ReadCardinals(display, root, "_NET_CURRENT_DESKTOP", 1, &desktop) || desktop < 0 || desktop > 64)
    desktop = 0;
  long areas[4 * 65] = {};
  if (ReadCardinals(display, root, "_NET_WORKAREA", 4 * (desktop + 1), areas))
  {
    // Each desktop has four values, x, y, width and height: desktop 2 starts at index 8.
    const long* a = areas + 4 * desktop;
    if (a[2] > 0 && a[3] > 0)
      area = {static_cast<int>(a[0]), static_cast<int>(a[1]), static_cast<int>(a[2]), static_cast<int>(a[3])};
  }
  return area;
}

WorkArea PlaceInWorkArea(int deviceWidth, int deviceHeight, const WorkArea& area)
{
  WorkArea placed;
  placed.width = std::min(deviceWidth, area.width);
  placed.height = std::min(deviceHeight, area.height);
  // A width of 1000 in an area of 1920 at x 0 gives 460; a window cut to the area's width starts
  // at its left edge.
  placed.x = area.x + (area.width - placed.width) / 2;
  placed.y = area.y + (area.height - placed.height) / 2;
  return placed;
}

bool RaiseWindow(unsigned long windowId, const std::string& windowClass)
{
  Display* display = SharedDisplay();
  if (!display || windowId == 0)
    return false;
  ErrorScope errors(display);
  XClassHint hint{};
  if (!XGetClassHint(display, windowId, &hint))
    return false;
  // Compared before the strings are freed below.
  const bool ours = hint.res_class && windowClass == hint.res_class;
  if (hint.res_name)
    XFree(hint.res_name);
  if (hint.res_class)
    XFree(hint.res_class);
  if (!ours)
    return false;
  XMapRaised(display, windowId);
  XEvent activate{};
  activate.xclient.type = ClientMessage;
  activate.xclient.window = windowId;
  activate.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  activate.xclient.format = 32;
  activate.xclient.data.l[0] = 1;  // from a normal application
  activate.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &activate);
  XFlush(display);
  return true;
}
}  // namespace iplug
