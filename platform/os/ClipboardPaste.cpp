// Clipboard paste of files: URI list parsing, the file checks, and the X11 CLIPBOARD conversion request.
#include "platform/os/ClipboardPaste.h"

#include "platform/os/AsciiText.h"
#include "platform/os/FileClipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <memory>

#include <poll.h>
#include <sys/stat.h>

namespace os
{
namespace
{
// Gives 0 to 15 for a hex digit of either case and -1 for anything else, so a caller has to test
// for a negative value before combining two digits.
int hexValue(char c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// Owner answers bigger than this are not a list of a few file names.
constexpr long kMaxListBytes = 1 << 20;
// Bounds the wait for one conversion, since the paste blocks its calling thread until the owner
// answers.
constexpr int kAnswerMilliseconds = 1000;

// unique_ptr skips its deleter for a null pointer, so a failed XOpenDisplay does not lead to
// XCloseDisplay.
struct DisplayCloser
{
  void operator()(Display* display) const { XCloseDisplay(display); }
};

// Asks the CLIPBOARD owner for target; the answer's bytes, or none.
std::optional<std::string> convertClipboard(Display* display, ::Window window, Atom target)
{
  const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
  const Atom property = XInternAtom(display, "TESSALOOM_PASTE", False);
  if (XGetSelectionOwner(display, clipboard) == None)
    return std::nullopt;
  // Both conversion attempts use the same property, so bytes left by an earlier one must not pass
  // for this answer.
  XDeleteProperty(display, window, property);
  XConvertSelection(display, clipboard, target, property, window, CurrentTime);
  XFlush(display);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerMilliseconds);
  XEvent event;
  for (;;)
  {
    // The answer may already sit in Xlib's own queue, where poll on the socket cannot see it, so
    // the queue is checked before each sleep.
    if (XCheckTypedWindowEvent(display, window, SelectionNotify, &event))
      break;
    const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0)
      return std::nullopt;
    // The result of poll is not needed: after a timeout, a signal or an unrelated event the loop
    // checks the queue again and works out the time left afresh.
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(left));
    XEventsQueued(display, QueuedAfterReading);
  }
  // None here is the refusal: the owner cannot supply this target.
  if (event.xselection.property == None)
    return std::nullopt;

  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // The length is counted in 32-bit units, so 1048576 bytes are asked for as 262144. True deletes
  // the property once it has been read to its end.
  const int status = XGetWindowProperty(display, window, property, 0, kMaxListBytes / 4, True, AnyPropertyType, &type,
                                        &format, &count, &after, &data);
  std::optional<std::string> bytes;
  // An incremental transfer or a cut answer is not a short file list.
  if (status == Success && data != nullptr && format == 8 && after == 0 && type != XInternAtom(display, "INCR", False))
    bytes = std::string(reinterpret_cast<const char*>(data), count);
  if (data != nullptr)
    XFree(data);
  return bytes;
}
}  // namespace

std::optional<std::string> PathOfFileUri(std::string_view uri)
{
  if (!StartsWithNoCase(uri, "file:"))
    return std::nullopt;
  uri.remove_prefix(5);
  if (uri.substr(0, 2) == "//")
  {
    uri.remove_prefix(2);
    const std::size_t slash = uri.find('/');
    if (slash == std::string_view::npos)
      return std::nullopt;
    const std::string_view host = uri.substr(0, slash);
    if (!host.empty() && host != "localhost")
      return std::nullopt;
    uri.remove_prefix(slash);
  }
  if (uri.empty() || uri.front() != '/')
    return std::nullopt;
  std::string path;
  path.reserve(uri.size());
  for (std::size_t i = 0; i < uri.size(); ++i)
  {
    const char c = uri[i];
    if (c == '%')
    {
      // Both digits must lie inside the text: in "/a%4" the escape starts at 2 and the size is 4,
      // so the URI is refused. A decoded byte is appended untested, so "%23" gives a '#' in the
      // name while a bare '#' ends it.
      const int hi = i + 2 < uri.size() ? hexValue(uri[i + 1]) : -1;
      const int lo = i + 2 < uri.size() ? hexValue(uri[i + 2]) : -1;
      if (hi < 0 || lo < 0 || (hi == 0 && lo == 0))
        return std::nullopt;
      path += static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    else if (c == '?' || c == '#')
      break;  // query and fragment are not part of a file's name
    else
      path += c;
  }
  return path;
}

// Splits at newlines and trims each line's end, so CRLF, plain LF and a terminating NUL all work.
// The "copy" line that heads a file manager's list is dropped because it is no file URI.
std::vector<std::string> PathsOfUriList(std::string_view list)
{
  std::vector<std::string> paths;
  std::size_t start = 0;
  while (start < list.size())
  {
    std::size_t end = list.find('\n', start);
    if (end == std::string_view::npos)
      end = list.size();
    std::string_view line = list.substr(start, end - start);
    start = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\0' || line.back() == ' '))
      line.remove_suffix(1);
    if (line.empty() || line.front() == '#')
      continue;
    if (auto path = PathOfFileUri(line))
      paths.push_back(std::move(*path));
  }
  return paths;
}

// stat follows links, so the target of a link is judged. Folders, FIFOs and devices fail whatever
// size they report.
bool IsPastableFile(const std::string& path, uint64_t maxBytes)
{
  struct stat st
  {
  };
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) <= maxBytes;
}

std::optional<std::string> FirstPastableFile(std::string_view list, uint64_t maxBytes)
{
  // path refers to an element of the temporary vector, which lives as long as the loop, so the
  // name can be moved out.
  for (std::string& path : PathsOfUriList(list))
    if (IsPastableFile(path, maxBytes))
      return std::move(path);
  return std::nullopt;
}

bool getClipboardFilePath(std::string& path)
{
  path.clear();
  // Our own offer is answered from memory: the serving thread need not be asked through the server.
  if (const auto offered = FileClipboard::Shared().OfferedFile())
  {
    if (IsPastableFile(offered->string()))
    {
      path = offered->string();
      return true;
    }
    return false;
  }
  std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
  if (!display)
    return false;
  Display* d = display.get();
  // The window is not mapped; it only gives the owner a place to put the answer. SelectionNotify
  // is sent straight to it, so no event mask is selected.
  const ::Window window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  std::optional<std::string> list = convertClipboard(d, window, XInternAtom(d, "text/uri-list", False));
  // The second format is tried only when the first gave no bytes, not when its list holds no
  // pastable file.
  if (!list)
    list = convertClipboard(d, window, XInternAtom(d, "x-special/gnome-copied-files", False));
  XDestroyWindow(d, window);
  if (!list)
    return false;
  if (auto file = FirstPastableFile(*list))
  {
    path = std::move(*file);
    return true;
  }
  return false;
}
}  // namespace os
