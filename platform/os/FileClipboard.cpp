// The X11 clipboard owner: a private connection, a hidden window and a serving thread woken through a pipe.
//
// A thread of its own rather than the UI loop: the plug-in has no window of its own while the editor is closed,
// and in a host the UI loop belongs to the host, yet pastes must be answered for as long as the program runs.
// The thread is the only user of its display connection, so Xlib needs no thread set-up.
#include "platform/os/FileClipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace os
{
namespace
{
// Only errors of the clipboard's connection are swallowed (a requestor window that went away); every other
// connection keeps the handler it had.
std::mutex gHandlerMutex;
std::atomic<Display*> gClipboardDisplay{nullptr};
XErrorHandler gPreviousHandler = nullptr;

int IgnoreClipboardErrors(Display* display, XErrorEvent* event)
{
  if (display == gClipboardDisplay.load())
    return 0;
  return gPreviousHandler != nullptr ? gPreviousHandler(display, event) : 0;
}

void InstallErrorHandler(Display* display)
{
  std::lock_guard<std::mutex> lock(gHandlerMutex);
  gClipboardDisplay.store(display);
  XErrorHandler previous = XSetErrorHandler(IgnoreClipboardErrors);
  if (previous != IgnoreClipboardErrors)
    gPreviousHandler = previous;
}

bool IsUnreserved(unsigned char c)
{
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c == '/';
}

struct ClipboardAtoms
{
  Atom clipboard = 0, targets = 0, timestamp = 0, uriList = 0, gnomeFiles = 0, utf8 = 0, stampProperty = 0;
};

ClipboardAtoms InternAtoms(Display* d)
{
  ClipboardAtoms atoms;
  atoms.clipboard = XInternAtom(d, "CLIPBOARD", False);
  atoms.targets = XInternAtom(d, "TARGETS", False);
  atoms.timestamp = XInternAtom(d, "TIMESTAMP", False);
  atoms.uriList = XInternAtom(d, "text/uri-list", False);
  atoms.gnomeFiles = XInternAtom(d, "x-special/gnome-copied-files", False);
  atoms.utf8 = XInternAtom(d, "UTF8_STRING", False);
  atoms.stampProperty = XInternAtom(d, "KELVARO_CLIPBOARD_TIME", False);
  return atoms;
}

struct StampWatch
{
  Window window;
  Atom property;
};

// The selection wants a real server time: a zero-length property append yields one in its notify event.
Time ServerTime(Display* d, Window window, Atom stampProperty)
{
  XChangeProperty(d, window, stampProperty, XA_STRING, 8, PropModeAppend, nullptr, 0);
  StampWatch watch{window, stampProperty};
  XEvent stamp{};
  XIfEvent(
    d, &stamp,
    [](Display*, XEvent* e, XPointer arg) -> Bool
    {
      const auto* w = reinterpret_cast<const StampWatch*>(arg);
      return e->type == PropertyNotify && e->xproperty.window == w->window && e->xproperty.atom == w->property;
    },
    reinterpret_cast<XPointer>(&watch));
  return stamp.xproperty.time;
}

// Writes the requested form of the offered path (empty when none is offered) to the requestor's property and tells
// the requestor; a request for another selection, an older ownership or an unknown target is refused.
void AnswerSelectionRequest(Display* d, const ClipboardAtoms& atoms, const XSelectionRequestEvent& request,
                            const std::string& path, Time ownedSince)
{
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.display = request.display;
  reply.requestor = request.requestor;
  reply.selection = request.selection;
  reply.target = request.target;
  reply.time = request.time;
  reply.property = None;
  const Atom property = request.property != None ? request.property : request.target;
  const bool current = request.time == CurrentTime || request.time >= ownedSince;
  if (request.selection == atoms.clipboard && !path.empty() && current)
  {
    if (request.target == atoms.targets)
    {
      const std::array<Atom, 5> offered{atoms.targets, atoms.timestamp, atoms.uriList, atoms.gnomeFiles, atoms.utf8};
      XChangeProperty(d, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(offered.data()), int(offered.size()));
      reply.property = property;
    }
    else if (request.target == atoms.timestamp)
    {
      const long stamp = long(ownedSince);
      XChangeProperty(d, request.requestor, property, XA_INTEGER, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&stamp), 1);
      reply.property = property;
    }
    else if (request.target == atoms.uriList || request.target == atoms.gnomeFiles || request.target == atoms.utf8)
    {
      const std::string uri = FileUri(path);
      const std::string text = request.target == atoms.uriList      ? uri + "\r\n"
                               : request.target == atoms.gnomeFiles ? "copy\n" + uri
                                                                    : path;
      XChangeProperty(d, request.requestor, property, request.target, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
      reply.property = property;
    }
  }
  XEvent event{};
  event.xselection = reply;
  XSendEvent(d, request.requestor, False, NoEventMask, &event);
  XFlush(d);
}

// Sleeps until the display or the wake-up pipe has something, and empties the pipe. False when the connection is
// lost or poll fails.
bool WaitForActivity(int displayFd, int wakeFd)
{
  std::array<pollfd, 2> fds{};
  fds[0] = {displayFd, POLLIN, 0};
  fds[1] = {wakeFd, POLLIN, 0};
  if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
    return false;
  if (fds[1].revents != 0)
  {
    char drain[64];
    while (read(wakeFd, drain, sizeof drain) > 0)
    {
    }
  }
  return (fds[0].revents & (POLLERR | POLLHUP)) == 0;
}
}  // namespace

std::string FileUri(const std::filesystem::path& absolutePath)
{
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (const unsigned char c : absolutePath.string())
  {
    if (IsUnreserved(c))
      uri += static_cast<char>(c);
    else
    {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri;
}

struct FileClipboard::Connection
{
  Display* display = nullptr;
  Window window = 0;
  std::array<int, 2> wake{-1, -1};
  ClipboardAtoms atoms;

  // Requests from other threads, guarded by the clipboard's mutex.
  bool stopRequested = false;
  bool ended = false;
  bool offerPending = false;
  HeldTemporaryFile pendingFile;
  // Replies to an offer.
  bool replied = false;
  bool accepted = false;
  std::string replyError;

  // Serving state: the thread's alone, except the offered path, which OfferedFile reads under the mutex.
  HeldTemporaryFile offered;
  Time ownedSince = CurrentTime;
};

FileClipboard& FileClipboard::Shared()
{
  static FileClipboard clipboard;
  return clipboard;
}

FileClipboard::FileClipboard() = default;

FileClipboard::~FileClipboard() { Stop(); }

std::optional<std::filesystem::path> FileClipboard::OfferedFile() const
{
  std::lock_guard<std::mutex> lock(mMutex);
  if (!mConnection || mConnection->offered.fd < 0)
    return std::nullopt;
  return mConnection->offered.path;
}

bool FileClipboard::OfferFile(HeldTemporaryFile file, std::string& error)
{
  std::lock_guard<std::mutex> offerLock(mOfferMutex);
  bool ended = false;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    ended = mConnection && mConnection->ended;
  }
  // A thread that lost its display is replaced by a fresh connection.
  if (ended)
    StopServing();
  std::unique_lock<std::mutex> lock(mMutex);
  if (!mConnection)
  {
    auto connection = std::make_unique<Connection>();
    connection->display = XOpenDisplay(nullptr);
    if (connection->display == nullptr)
    {
      RemoveHeldFile(file);
      error = "no X display";
      return false;
    }
    if (pipe2(connection->wake.data(), O_CLOEXEC | O_NONBLOCK) != 0)
    {
      XCloseDisplay(connection->display);
      RemoveHeldFile(file);
      error = "no wake-up pipe";
      return false;
    }
    Display* d = connection->display;
    InstallErrorHandler(d);
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    connection->window = XCreateWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                                       CopyFromParent, CWEventMask, &attributes);
    connection->atoms = InternAtoms(d);
    XFlush(d);
    mConnection = std::move(connection);
    mThread = std::thread([this] { Serve(); });
  }

  Connection& c = *mConnection;
  RemoveHeldFile(c.pendingFile);
  c.pendingFile = file;
  c.offerPending = true;
  c.replied = false;
  const char byte = 1;
  [[maybe_unused]] const ssize_t woken = write(c.wake[1], &byte, 1);
  mReplied.wait(lock, [&] { return c.replied; });
  if (!c.accepted)
    error = c.replyError;
  return c.accepted;
}

void FileClipboard::Stop()
{
  std::lock_guard<std::mutex> offerLock(mOfferMutex);
  StopServing();
}

void FileClipboard::StopServing()
{
  {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mConnection)
      return;
    mConnection->stopRequested = true;
    const char byte = 1;
    [[maybe_unused]] const ssize_t woken = write(mConnection->wake[1], &byte, 1);
  }
  mThread.join();
  std::lock_guard<std::mutex> lock(mMutex);
  Connection& c = *mConnection;
  RemoveHeldFile(c.offered);
  RemoveHeldFile(c.pendingFile);
  XDestroyWindow(c.display, c.window);
  XCloseDisplay(c.display);
  {
    std::lock_guard<std::mutex> handlerLock(gHandlerMutex);
    gClipboardDisplay.store(nullptr);
  }
  close(c.wake[0]);
  close(c.wake[1]);
  mConnection.reset();
}

void FileClipboard::Serve()
{
  Connection& c = *mConnection;
  for (;;)
  {
    bool stop = false;
    bool offer = false;
    HeldTemporaryFile file;
    {
      std::lock_guard<std::mutex> lock(mMutex);
      stop = c.stopRequested;
      if (c.offerPending)
      {
        offer = true;
        file = c.pendingFile;
        c.pendingFile = {};
        c.offerPending = false;
      }
    }
    if (stop)
      break;
    if (offer)
      TakeOwnership(file);
    AnswerPendingEvents();
    if (!WaitForActivity(ConnectionNumber(c.display), c.wake[0]))
      break;
  }
  EndServing();
}

void FileClipboard::TakeOwnership(HeldTemporaryFile file)
{
  Connection& c = *mConnection;
  const Time when = ServerTime(c.display, c.window, c.atoms.stampProperty);
  XSetSelectionOwner(c.display, c.atoms.clipboard, c.window, when);
  const bool owned = XGetSelectionOwner(c.display, c.atoms.clipboard) == c.window;
  std::lock_guard<std::mutex> lock(mMutex);
  if (owned)
  {
    RemoveHeldFile(c.offered);
    c.offered = file;
    c.ownedSince = when;
    c.accepted = true;
  }
  else
  {
    RemoveHeldFile(file);
    c.accepted = false;
    c.replyError = "another program keeps the clipboard";
  }
  c.replied = true;
  mReplied.notify_all();
}

void FileClipboard::AnswerPendingEvents()
{
  Connection& c = *mConnection;
  while (XPending(c.display) > 0)
  {
    XEvent event{};
    XNextEvent(c.display, &event);
    if (event.type == SelectionRequest)
    {
      std::string path;
      {
        std::lock_guard<std::mutex> lock(mMutex);
        if (c.offered.fd >= 0)
          path = c.offered.path.string();
      }
      AnswerSelectionRequest(c.display, c.atoms, event.xselectionrequest, path, c.ownedSince);
    }
    else if (event.type == SelectionClear && event.xselectionclear.selection == c.atoms.clipboard)
    {
      // Another program owns the clipboard now; nobody can paste this file any more.
      std::lock_guard<std::mutex> lock(mMutex);
      RemoveHeldFile(c.offered);
    }
  }
}

void FileClipboard::EndServing()
{
  // A thread ending on a lost connection still answers a waiting offer.
  Connection& c = *mConnection;
  std::lock_guard<std::mutex> lock(mMutex);
  c.ended = true;
  if (c.offerPending)
  {
    RemoveHeldFile(c.pendingFile);
    c.offerPending = false;
    c.accepted = false;
    c.replyError = "the X connection closed";
    c.replied = true;
    mReplied.notify_all();
  }
}
}  // namespace os
