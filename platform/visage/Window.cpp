// The X11 window: creation (top-level or embedded), event translation into the frame tree, timers, coalesced
// painting through XPutImage, cursors and keyboard focus.
#include "platform/visage/Window.h"

#include "platform/visage/ApplicationEditor.h"
#include "platform/visage/FrameRenderer.h"
#include "platform/visage/X11Input.h"
#include "platform/visage/XdndReceiver.h"

#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace visage
{
namespace
{
Display* dpy(void* d) { return static_cast<Display*>(d); }

int trappedErrors = 0;  // X errors seen while a trap is set (UI thread only)
int liveWindows = 0;  // UI thread only

// Xlib's default error handler ends the process; an X error must never take the music down with it.
int reportXError(Display* display, XErrorEvent* error)
{
  ++trappedErrors;
  char text[128] = {};
  XGetErrorText(display, error->error_code, text, sizeof(text));
  std::fprintf(stderr, "visage: X error %s (request %d)\n", text, error->request_code);
  return 0;
}

// Replaces Xlib's process-ending default handler with the logging one, but leaves a handler that a host
// program installed alone.
void replaceDefaultErrorHandler()
{
  XErrorHandler current = XSetErrorHandler(nullptr);
  XErrorHandler defaultHandler = XSetErrorHandler(current);
  if (current == defaultHandler || current == nullptr)
    XSetErrorHandler(reportXError);
}

// A plug-in module may be unloaded once its last window is gone: Xlib must then hold no handler of ours.
void restoreErrorHandlerWhenUnused()
{
  if (liveWindows > 0)
    return;
  XErrorHandler current = XSetErrorHandler(nullptr);  // Xlib's default again
  if (current != reportXError)
    XSetErrorHandler(current);  // a host program's own: it stays
}

// Counts the X errors of a stretch of requests (window creation against a host's window id, for example).
class ErrorTrap
{
public:
  explicit ErrorTrap(Display* display) : display_(display)
  {
    XSync(display_, False);
    trappedErrors = 0;
    previous_ = XSetErrorHandler(reportXError);
  }
  ~ErrorTrap() { XSetErrorHandler(previous_); }
  bool failed()
  {
    XSync(display_, False);
    return trappedErrors > 0;
  }

private:
  Display* display_;
  XErrorHandler previous_ = nullptr;
};

// Device pixels of a logical length, within what both X (16-bit sizes) and the canvas accept.
int toDevice(float logical, float scale)
{
  const float device = std::round(logical * scale);
  return static_cast<int>(
    std::clamp(std::isfinite(device) ? device : 1.0f, 1.0f, static_cast<float>(RasterCanvas::kMaxDeviceSize)));
}

}  // namespace

struct Window::Atoms
{
  Atom wmProtocols = 0;
  Atom wmDeleteWindow = 0;
  Atom netWmName = 0;
  Atom utf8String = 0;
};

float displayScaleFromResources(const char* resources)
{
  if (!resources)
    return 1.0f;
  const char* key = std::strstr(resources, "Xft.dpi:");
  if (!key)
    return 1.0f;
  const double dpi = std::strtod(key + 8, nullptr);
  // Absurd values come from broken desktop settings; they would make the editor unusable.
  if (!(dpi >= 48.0 && dpi <= 960.0))
    return 1.0f;
  return static_cast<float>(dpi / 96.0);
}

float defaultDisplayScale()
{
  replaceDefaultErrorHandler();
  Display* display = XOpenDisplay(nullptr);
  if (!display)
    return 1.0f;
  const float scale = displayScaleFromResources(XResourceManagerString(display));
  XCloseDisplay(display);
  restoreErrorHandlerWhenUnused();
  return scale;
}

std::unique_ptr<Window> Window::open(ApplicationEditor& editor, const WindowOptions& options, std::string* error)
{
  std::unique_ptr<Window> window(new Window(editor));
  if (!window->create(options, error))
    return nullptr;
  return window;
}

Window::Window(ApplicationEditor& editor) : editor_(editor), host_(editor.frameHost()) { ++liveWindows; }

bool Window::create(const WindowOptions& options, std::string* error)
{
  auto fail = [&](const char* why)
  {
    if (error)
      *error = why;
    return false;
  };
  replaceDefaultErrorHandler();
  Display* display = XOpenDisplay(nullptr);
  if (!display)
    return fail("cannot open the X display");
  display_ = display;
  ErrorTrap trap(display);
  const int screen = DefaultScreen(display);
  Visual* visual = DefaultVisual(display, screen);
  const int depth = DefaultDepth(display, screen);
  if ((depth != 24 && depth != 32) || visual->red_mask != 0xFF0000 || visual->blue_mask != 0xFF)
    return fail("the X display has no 24-bit true-colour visual");

  scale_ = displayScaleFromResources(XResourceManagerString(display));
  minWidth_ = options.minWidth;
  minHeight_ = options.minHeight;
  maxWidth_ = options.maxWidth;
  maxHeight_ = options.maxHeight;
  logicalWidth_ = std::clamp(options.width, minWidth_, std::max(minWidth_, maxWidth_));
  logicalHeight_ = std::clamp(options.height, minHeight_, std::max(minHeight_, maxHeight_));
  const int deviceWidth = toDevice(logicalWidth_, scale_);
  const int deviceHeight = toDevice(logicalHeight_, scale_);

  parent_ = options.parent;
  XSetWindowAttributes attributes{};
  attributes.background_pixmap = None;
  attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask |
                          LeaveWindowMask | KeyPressMask | KeyReleaseMask | StructureNotifyMask | FocusChangeMask;
  const ::Window parentWindow = parent_ ? parent_ : RootWindow(display, screen);
  if (!parent_ && options.x >= 0 && options.y >= 0)
  {
    placedX_ = options.x;
    placedY_ = options.y;
  }
  window_ =
    XCreateWindow(display, parentWindow, std::max(placedX_, 0), std::max(placedY_, 0), deviceWidth, deviceHeight, 0,
                  CopyFromParent, InputOutput, CopyFromParent, CWBackPixmap | CWEventMask, &attributes);
  if (trap.failed())
  {
    window_ = 0;  // never created: the host's window id was not a window
    return fail("cannot create the X window (is the parent window valid?)");
  }

  announceWindow(options);
  gc_ = XCreateGC(display, window_, 0, nullptr);
  openInput();
  attachToHost(deviceWidth, deviceHeight);

  start_ = lastPaint_ = std::chrono::steady_clock::now();
  if (parent_ || options.mapAtOnce)
    map();
  return true;
}

void Window::map()
{
  if (!window_)
    return;
  XMapWindow(dpy(display_), window_);
  XFlush(dpy(display_));
}

void Window::announceWindow(const WindowOptions& options)
{
  Display* display = dpy(display_);
  atoms_ = std::make_unique<Atoms>();
  atoms_->wmProtocols = XInternAtom(display, "WM_PROTOCOLS", False);
  atoms_->wmDeleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
  atoms_->netWmName = XInternAtom(display, "_NET_WM_NAME", False);
  atoms_->utf8String = XInternAtom(display, "UTF8_STRING", False);
  if (!parent_)
  {
    XSetWMProtocols(display, window_, &atoms_->wmDeleteWindow, 1);
    // Desktops group and name windows by their class.
    XClassHint* classHint = XAllocClassHint();
    if (classHint)
    {
      std::string name = options.windowClass.empty() ? options.title : options.windowClass;
      classHint->res_name = name.data();
      classHint->res_class = name.data();
      XSetClassHint(display, window_, classHint);
      XFree(classHint);
    }
    setTitle(options.title);
  }
  else
  {
    // XEMBED: the embedder reads the protocol version and our wish to be shown from this property.
    const Atom xembedInfo = XInternAtom(display, "_XEMBED_INFO", False);
    const long info[2] = {0, 1};  // version 0, XEMBED_MAPPED
    XChangeProperty(display, window_, xembedInfo, xembedInfo, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(info), 2);
  }
}

void Window::openInput()
{
  Display* display = dpy(display_);
  inputMethod_ = XOpenIM(display, nullptr, nullptr, nullptr);
  if (inputMethod_)
    inputContext_ = XCreateIC(static_cast<XIM>(inputMethod_), XNInputStyle, XIMPreeditNothing | XIMStatusNothing,
                              XNClientWindow, window_, XNFocusWindow, window_, nullptr);

  dnd_ = std::make_unique<XdndReceiver>(display, window_, host_,
                                        [this](int rootX, int rootY)
                                        {
                                          int x = 0, y = 0;
                                          ::Window child = 0;
                                          XTranslateCoordinates(dpy(display_), DefaultRootWindow(dpy(display_)),
                                                                window_, rootX, rootY, &x, &y, &child);
                                          return Point{x / scale_, y / scale_};
                                        });
}

void Window::attachToHost(int deviceWidth, int deviceHeight)
{
  canvas_ = std::make_unique<RasterCanvas>(deviceWidth, deviceHeight, scale_);
  applySize(deviceWidth, deviceHeight);
  setSizeLimits(minWidth_, minHeight_, maxWidth_, maxHeight_);

  host_.setDpiScale(scale_);
  host_.onRedrawRequest = [] {};
  host_.onCursorChange = [this](MouseCursor cursor) { applyCursor(cursor); };
  host_.onKeyboardFocusRequest = [this](Frame*)
  {
    if (mapped_)
      XSetInputFocus(dpy(display_), window_, RevertToParent, CurrentTime);
  };
}

Window::~Window()
{
  host_.onRedrawRequest = nullptr;
  host_.onCursorChange = nullptr;
  host_.onKeyboardFocusRequest = nullptr;
  --liveWindows;
  Display* display = dpy(display_);
  if (!display)
  {
    restoreErrorHandlerWhenUnused();
    return;
  }
  dnd_.reset();
  if (ximage_)
  {
    XImage* image = static_cast<XImage*>(ximage_);
    image->data = nullptr;  // the pixels belong to the canvas
    XDestroyImage(image);
  }
  if (inputContext_)
    XDestroyIC(static_cast<XIC>(inputContext_));
  if (inputMethod_)
    XCloseIM(static_cast<XIM>(inputMethod_));
  for (unsigned long cursor : cursors_)
    if (cursor)
      XFreeCursor(display, cursor);
  if (gc_)
    XFreeGC(display, static_cast<GC>(gc_));
  if (window_)
    XDestroyWindow(display, window_);
  XCloseDisplay(display);
  restoreErrorHandlerWhenUnused();
}

int Window::connectionFd() const { return display_ ? ConnectionNumber(dpy(display_)) : -1; }

double Window::now() const
{
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
}

void Window::applySize(int deviceWidth, int deviceHeight)
{
  if (ximage_)
  {
    XImage* image = static_cast<XImage*>(ximage_);
    image->data = nullptr;
    XDestroyImage(image);
    ximage_ = nullptr;
  }
  if (canvas_->deviceWidth() != deviceWidth || canvas_->deviceHeight() != deviceHeight)
    canvas_->resize(deviceWidth, deviceHeight);
  canvas_->setDpiScale(scale_);
  // The canvas may be smaller than asked (its size cap); the image shown is always the canvas's.
  deviceWidth = canvas_->deviceWidth();
  deviceHeight = canvas_->deviceHeight();
  Display* display = dpy(display_);
  const int screen = DefaultScreen(display);
  ximage_ = XCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap, 0,
                         reinterpret_cast<char*>(canvas_->target().pixels().data()), deviceWidth, deviceHeight, 32,
                         deviceWidth * 4);
  logicalWidth_ = deviceWidth / scale_;
  logicalHeight_ = deviceHeight / scale_;
  editor_.setBounds(0, 0, logicalWidth_, logicalHeight_);
  host_.invalidateAll();
}

void Window::setLogicalSize(float width, float height)
{
  width = std::clamp(width, minWidth_, std::max(minWidth_, maxWidth_));
  height = std::clamp(height, minHeight_, std::max(minHeight_, maxHeight_));
  const int w = toDevice(width, scale_);
  const int h = toDevice(height, scale_);
  XResizeWindow(dpy(display_), window_, w, h);
  XFlush(dpy(display_));
  applySize(w, h);
}

void Window::setSizeLimits(float minWidth, float minHeight, float maxWidth, float maxHeight)
{
  minWidth_ = minWidth;
  minHeight_ = minHeight;
  maxWidth_ = maxWidth;
  maxHeight_ = maxHeight;
  if (parent_)
    return;  // the host sizes an embedded view
  XSizeHints* hints = XAllocSizeHints();
  hints->flags = PMinSize | PMaxSize;
  if (placedX_ >= 0)
  {
    hints->flags |= USPosition;
    hints->x = placedX_;
    hints->y = placedY_;
  }
  hints->min_width = toDevice(minWidth, scale_);
  hints->min_height = toDevice(minHeight, scale_);
  hints->max_width = toDevice(maxWidth, scale_);
  hints->max_height = toDevice(maxHeight, scale_);
  XSetWMNormalHints(dpy(display_), window_, hints);
  XFree(hints);
}

void Window::applyCursor(MouseCursor cursor)
{
  static const unsigned int shapes[] = {XC_left_ptr,          XC_xterm,     XC_hand2, XC_sb_h_double_arrow,
                                        XC_sb_v_double_arrow, XC_crosshair, XC_fleur};
  const auto index = static_cast<std::size_t>(cursor);
  if (index >= std::size(shapes))
    return;
  if (cursors_.size() < std::size(shapes))
    cursors_.assign(std::size(shapes), 0);
  if (!cursors_[index])
    cursors_[index] = XCreateFontCursor(dpy(display_), shapes[index]);
  cursor_ = cursor;
  XDefineCursor(dpy(display_), window_, cursors_[index]);
  XFlush(dpy(display_));
}

void Window::processPendingEvents() { processEvents(true); }

void Window::processEvents(bool readConnection)
{
  Display* display = dpy(display_);
  while (display && XEventsQueued(display, readConnection ? QueuedAfterFlush : QueuedAlready) > 0)
  {
    XEvent event;
    XNextEvent(display, &event);
    if (XFilterEvent(&event, None))
      continue;
    handleEvent(&event);
  }
  host_.runPosted();
}

void Window::handleEvent(void* raw)
{
  XEvent& event = *static_cast<XEvent*>(raw);
  auto logical = [this](int x, int y) { return Point{x / scale_, y / scale_}; };
  switch (event.type)
  {
    case Expose:
      host_.invalidate({event.xexpose.x / scale_, event.xexpose.y / scale_, event.xexpose.width / scale_ + 1,
                        event.xexpose.height / scale_ + 1});
      break;
    case DestroyNotify:
      // Another client destroyed the window: the program ends as when it is closed, and nothing (drawing, the
      // destructor) uses the dead id again.
      if (event.xdestroywindow.window == window_)
      {
        window_ = 0;
        mapped_ = false;
        quit();
      }
      break;
    case MapNotify: mapped_ = true; break;
    case UnmapNotify: mapped_ = false; break;
    case ConfigureNotify:
      if (event.xconfigure.width != canvas_->deviceWidth() || event.xconfigure.height != canvas_->deviceHeight())
        applySize(event.xconfigure.width, event.xconfigure.height);
      break;
    case MotionNotify:
      host_.mouseMove(logical(event.xmotion.x, event.xmotion.y), x11::modifiersFromState(event.xmotion.state));
      break;
    case ButtonPress: handleButtonPress(&event); break;
    case ButtonRelease:
      if (const int button = x11::buttonFromX(event.xbutton.button))
        host_.mouseUp(logical(event.xbutton.x, event.xbutton.y), button, x11::modifiersFromState(event.xbutton.state));
      break;
    case EnterNotify:
      host_.mouseMove(logical(event.xcrossing.x, event.xcrossing.y), x11::modifiersFromState(event.xcrossing.state));
      break;
    case LeaveNotify: host_.mouseLeftWindow(); break;
    case KeyPress:
    case KeyRelease: handleKey(&event); break;
    case FocusIn:
      if (inputContext_)
        XSetICFocus(static_cast<XIC>(inputContext_));
      break;
    case FocusOut:
      if (inputContext_)
        XUnsetICFocus(static_cast<XIC>(inputContext_));
      break;
    case ClientMessage:
      if (event.xclient.message_type == atoms_->wmProtocols &&
          static_cast<Atom>(event.xclient.data.l[0]) == atoms_->wmDeleteWindow)
      {
        if (onCloseRequest)
          onCloseRequest();
        else
          quit();
      }
      else
        dnd_->handleClientMessage(event.xclient);
      break;
    case SelectionNotify: dnd_->handleSelectionNotify(event.xselection); break;
    default: break;
  }
}

void Window::handleButtonPress(void* raw)
{
  const XButtonEvent& event = static_cast<XEvent*>(raw)->xbutton;
  const Point p{event.x / scale_, event.y / scale_};
  const int modifiers = x11::modifiersFromState(event.state);
  switch (event.button)
  {
    case 4: host_.mouseWheel(p, 0, 1, modifiers); break;
    case 5: host_.mouseWheel(p, 0, -1, modifiers); break;
    case 6: host_.mouseWheel(p, -1, 0, modifiers); break;
    case 7: host_.mouseWheel(p, 1, 0, modifiers); break;
    default:
      if (const int button = x11::buttonFromX(event.button))
        host_.mouseDown(p, button, modifiers, static_cast<double>(event.time));
  }
}

void Window::handleKey(void* raw)
{
  XEvent& event = *static_cast<XEvent*>(raw);
  // X reports a held key as release-press pairs with one time stamp: the release is dropped and the press
  // marked as a repeat.
  if (event.type == KeyRelease && XEventsQueued(dpy(display_), QueuedAfterReading) > 0)
  {
    XEvent next;
    XPeekEvent(dpy(display_), &next);
    if (next.type == KeyPress && next.xkey.keycode == event.xkey.keycode && next.xkey.time == event.xkey.time)
    {
      keyRepeating_ = true;
      return;
    }
  }
  char buffer[64] = {};
  KeySym sym = 0;
  std::string text;
  if (event.type == KeyPress && inputContext_)
  {
    Status status = 0;
    const int n =
      Xutf8LookupString(static_cast<XIC>(inputContext_), &event.xkey, buffer, sizeof(buffer) - 1, &sym, &status);
    if (status == XLookupChars || status == XLookupBoth)
      text.assign(buffer, std::max(n, 0));
  }
  else
  {
    const int n = XLookupString(&event.xkey, buffer, sizeof(buffer) - 1, &sym, nullptr);
    text = x11::latin1ToUtf8(buffer, std::max(n, 0));
  }
  KeyEvent key;
  key.isRepeat = event.type == KeyPress && keyRepeating_;
  keyRepeating_ = false;
  key.modifiers = x11::modifiersFromState(event.xkey.state);
  key.code = x11::keyCodeFromKeysym(sym);
  const bool printable = !text.empty() && static_cast<unsigned char>(text[0]) >= 0x20 && text[0] != 0x7F;
  if (key.code == KeyCode::Unknown && printable)
  {
    key.code = KeyCode::Character;
    key.character = x11::firstCodepoint(text);
  }
  else if (key.code == KeyCode::Unknown && sym >= 0x20 && sym <= 0x7E)
  {
    // With Ctrl held the lookup gives a control character; shortcuts need the key's own character.
    key.code = KeyCode::Character;
    key.character = static_cast<char32_t>(sym);
  }
  if (event.type == KeyRelease)
  {
    host_.keyRelease(key);
    return;
  }
  const bool handled = host_.keyPress(key);
  // Characters reach the focused frame as text unless a Ctrl or Alt shortcut took the key.
  if (!handled && printable && !(key.modifiers & (kModifierCtrl | kModifierAlt)))
    host_.textInput(text);
}

void Window::setTitle(const std::string& title)
{
  Display* display = dpy(display_);
  if (parent_ || !display)
    return;
  XStoreName(display, window_, title.c_str());
  XChangeProperty(display, window_, atoms_->netWmName, atoms_->utf8String, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
  XFlush(display);
}

int Window::startTimer(double intervalMs, std::function<void()> callback)
{
  const int id = nextTimerId_++;
  const double interval = std::max(intervalMs, 1.0);
  timers_.push_back({id, interval,
                     std::chrono::steady_clock::now() + std::chrono::microseconds(static_cast<long>(interval * 1000)),
                     std::move(callback)});
  return id;
}

void Window::stopTimer(int id)
{
  timers_.erase(std::remove_if(timers_.begin(), timers_.end(), [id](const Timer& t) { return t.id == id; }),
                timers_.end());
}

void Window::tick()
{
  const auto nowPoint = std::chrono::steady_clock::now();
  // Callbacks may start or stop timers, so each due timer is looked up again by id before it runs. The kept list
  // is moved out while they run, in case one ticks the window again.
  std::vector<int> due = std::move(dueTimers_);
  due.clear();
  for (const Timer& t : timers_)
    if (t.due <= nowPoint)
      due.push_back(t.id);
  for (int id : due)
  {
    auto it = std::find_if(timers_.begin(), timers_.end(), [id](const Timer& t) { return t.id == id; });
    if (it == timers_.end())
      continue;
    const auto period = std::chrono::microseconds(static_cast<long>(it->intervalMs * 1000));
    it->due += period;
    if (it->due <= nowPoint)  // fell behind: skip the missed ticks instead of bursting
      it->due = nowPoint + period;
    std::function<void()> callback = it->callback;
    callback();
  }
  dueTimers_ = std::move(due);
  host_.runPosted();
  if (quitRequested())
    return;
  const double sincePaint = std::chrono::duration<double, std::milli>(nowPoint - lastPaint_).count();
  if (host_.hasDamage() && mapped_ && sincePaint >= kFrameIntervalMs)
    paint();
}

void Window::paint()
{
  const std::vector<Bounds> damage = host_.takeDamage();
  if (damage.empty() || !ximage_)
    return;
  lastPaint_ = std::chrono::steady_clock::now();
  canvas_->setTime(now() / 1000.0);
  for (const Bounds& area : damage)
  {
    // Whole device pixels, so that antialiased clip edges never blend over the previous frame.
    const int x0 = std::max(0, static_cast<int>(std::floor(area.x * scale_)));
    const int y0 = std::max(0, static_cast<int>(std::floor(area.y * scale_)));
    const int x1 = std::min(canvas_->deviceWidth(), static_cast<int>(std::ceil(area.right() * scale_)));
    const int y1 = std::min(canvas_->deviceHeight(), static_cast<int>(std::ceil(area.bottom() * scale_)));
    if (x1 <= x0 || y1 <= y0)
      continue;
    // Bands let a stop request cut a long paint short, but each band draws again every frame that crosses it: a
    // window nobody can stop paints each area in one pass.
    const int bandRows = quitWhen ? kPaintBandRows : y1 - y0;
    std::function<bool()> stopPainting;
    if (quitWhen)
      stopPainting = [this] { return quitRequested(); };
    for (int top = y0; top < y1; top += bandRows)
    {
      // The rest of the damage is left undrawn: the window is about to go.
      if (quitRequested())
        return;
      const int bottom = std::min(y1, top + bandRows);
      const Bounds deviceAligned{x0 / scale_, top / scale_, (x1 - x0) / scale_, (bottom - top) / scale_};
      canvas_->save();
      canvas_->setClip(deviceAligned.x, deviceAligned.y, deviceAligned.width, deviceAligned.height);
      canvas_->setColour(0xFF000000u);
      canvas_->rectangle(deviceAligned.x, deviceAligned.y, deviceAligned.width, deviceAligned.height);
      canvas_->restore();
      // A stop requested while the band draws (on a busy machine that takes long at a high scale) is seen
      // between its frames: the band is dropped unsent.
      if (!FrameRenderer::render(editor_, *canvas_, deviceAligned, stopPainting))
        return;
      if (!sendRows(x0, x1, top, bottom))
        return;
    }
  }
  XFlush(dpy(display_));
}

bool Window::sendRows(int x0, int x1, int top, int bottom)
{
  Display* display = dpy(display_);
  const int rows = quitWhen ? std::max(1, kSendStripBytes / ((x1 - x0) * 4)) : bottom - top;
  for (int row = top; row < bottom; row += rows)
  {
    if (quitWhen)
    {
      // Sent only once the connection takes it without blocking, so that a server starved of CPU holds a stop
      // request in this wait (where it is seen) rather than in the write.
      XFlush(display);
      if (waitToSend(ConnectionNumber(display), kSendWaitMs, [this] { return quitRequested(); }) != SendWait::Ready ||
          quitRequested())
        return false;
    }
    XPutImage(display, window_, static_cast<GC>(gc_), static_cast<XImage*>(ximage_), x0, row, x0, row, x1 - x0,
              std::min(bottom, row + rows) - row);
  }
  return true;
}

SendWait waitToSend(int fd, int waitMs, const std::function<bool()>& stop)
{
  for (;;)
  {
    pollfd p{fd, POLLOUT, 0};
    const int ready = poll(&p, 1, waitMs);
    if ((ready < 0 && errno != EINTR) || (ready > 0 && (p.revents & POLLNVAL) != 0))
      return SendWait::Failed;
    if (ready > 0 && (p.revents & (POLLOUT | POLLERR | POLLHUP)) != 0)
      return SendWait::Ready;
    if (stop && stop())
      return SendWait::Stopped;
  }
}

bool Window::quitRequested()
{
  if (!quitWhen || !quitWhen())
    return false;
  quit();
  return true;
}

double Window::nextWakeMs() const
{
  double wait = 100.0;
  const auto nowPoint = std::chrono::steady_clock::now();
  for (const Timer& t : timers_)
    wait = std::min(wait, std::chrono::duration<double, std::milli>(t.due - nowPoint).count());
  if (host_.hasDamage())
    wait = std::min(wait, kFrameIntervalMs - std::chrono::duration<double, std::milli>(nowPoint - lastPaint_).count());
  return std::max(wait, 0.0);
}

void Window::runEventLoop()
{
  running_ = true;
  // Whether the connection has bytes to read. A wake for a timer reads nothing: flushing the requests after the
  // tick reads what arrived meanwhile, so an idle window costs one read of the socket per wake, not two.
  bool readable = true;
  while (running_ && window_)
  {
    processEvents(readable);
    if (quitRequested() || !running_ || !window_)
      break;
    tick();
    if (!running_)
      break;
    XFlush(dpy(display_));
    readable = false;
    if (XEventsQueued(dpy(display_), QueuedAlready) > 0)
      continue;
    pollfd fd{connectionFd(), POLLIN, 0};
    readable = poll(&fd, 1, static_cast<int>(std::ceil(nextWakeMs()))) > 0 && fd.revents != 0;
  }
}
}  // namespace visage
