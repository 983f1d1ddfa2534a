// XDND drop target: advertises text/uri-list support, fetches the dragged file list from the source, and
// answers positions and drops according to the frame under the pointer.
#include "platform/visage/XdndReceiver.h"

#include "platform/os/ClipboardPaste.h"

#include <X11/Xatom.h>

#include <cstring>

namespace visage
{
namespace
{
constexpr long kXdndVersion = 5;
}  // namespace

// Interns the atoms that later messages are compared with, then sets XdndAware on the window,
// which is how drag sources find out that it takes drops.
XdndReceiver::XdndReceiver(Display* display, ::Window window, FrameHost& host, std::function<Point(int, int)> toLogical)
  : display_(display), window_(window), host_(host), toLogical_(std::move(toLogical))
{
  aware_ = XInternAtom(display_, "XdndAware", False);
  enter_ = XInternAtom(display_, "XdndEnter", False);
  position_ = XInternAtom(display_, "XdndPosition", False);
  status_ = XInternAtom(display_, "XdndStatus", False);
  leave_ = XInternAtom(display_, "XdndLeave", False);
  drop_ = XInternAtom(display_, "XdndDrop", False);
  finished_ = XInternAtom(display_, "XdndFinished", False);
  selection_ = XInternAtom(display_, "XdndSelection", False);
  typeList_ = XInternAtom(display_, "XdndTypeList", False);
  actionCopy_ = XInternAtom(display_, "XdndActionCopy", False);
  uriList_ = XInternAtom(display_, "text/uri-list", False);
  property_ = XInternAtom(display_, "TESSALOOM_XDND_DATA", False);
  // Xlib reads format 32 property data as an array of long, even where long has 64 bits, so the
  // version must be a long.
  const long version = kXdndVersion;
  XChangeProperty(display_, window_, aware_, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&version), 1);
}

// Ends the current drag and forgets its source. The frame tree hears of an exit only if it was
// entered, so a drop clears entered_ first. Replies must go out before this call, because they are
// addressed to source_.
void XdndReceiver::reset()
{
  if (entered_)
    host_.dragFilesExit();
  source_ = 0;
  offersUris_ = requested_ = haveData_ = entered_ = accepted_ = dropPending_ = false;
  paths_.clear();
}

// Answers a position. The rectangle fields stay zero, and a refusal carries no action.
void XdndReceiver::sendStatus(bool accept)
{
  XEvent reply{};
  reply.xclient.type = ClientMessage;
  reply.xclient.display = display_;
  reply.xclient.window = source_;
  reply.xclient.message_type = status_;
  reply.xclient.format = 32;
  reply.xclient.data.l[0] = static_cast<long>(window_);
  reply.xclient.data.l[1] = (accept ? 1 : 0) | 2;  // 2: keep sending positions, the target differs per frame
  reply.xclient.data.l[4] = accept ? static_cast<long>(actionCopy_) : 0;
  XSendEvent(display_, source_, False, NoEventMask, &reply);
  XFlush(display_);
}

void XdndReceiver::sendFinished(bool accepted)
{
  XEvent reply{};
  reply.xclient.type = ClientMessage;
  reply.xclient.display = display_;
  reply.xclient.window = source_;
  reply.xclient.message_type = finished_;
  reply.xclient.format = 32;
  reply.xclient.data.l[0] = static_cast<long>(window_);
  reply.xclient.data.l[1] = accepted ? 1 : 0;
  reply.xclient.data.l[2] = accepted ? static_cast<long>(actionCopy_) : 0;
  XSendEvent(display_, source_, False, NoEventMask, &reply);
  XFlush(display_);
}

// Asks the source to convert the drag selection into property_ on this window; the answer arrives
// later in handleSelectionNotify. requested_ stays set until reset, so the stream of positions
// causes one request per drag.
void XdndReceiver::requestData(unsigned long time)
{
  if (requested_)
    return;
  requested_ = true;
  XConvertSelection(display_, selection_, uriList_, property_, window_, time);
  XFlush(display_);
}

bool XdndReceiver::handleClientMessage(const XClientMessageEvent& e)
{
  if (e.message_type == enter_)
  {
    // A new drag may begin without a leave for the previous one, so its leftovers are dropped
    // first.
    reset();
    source_ = static_cast<::Window>(e.data.l[0]);
    // The top byte holds the source's protocol version and bit 0 says that it offers more than
    // three types: 0x05000001 means version 5 with a type list.
    version_ = static_cast<int>(e.data.l[1] >> 24);
    if (e.data.l[1] & 1)
    {
      Atom type = 0;
      int format = 0;
      unsigned long count = 0, remaining = 0;
      unsigned char* data = nullptr;
      // The full list is a property on the source's window. The length counts 32-bit units, so at
      // most 1024 types are looked at.
      if (XGetWindowProperty(display_, source_, typeList_, 0, 1024, False, XA_ATOM, &type, &format, &count, &remaining,
                             &data) == Success &&
          data && format == 32)
      {
        const Atom* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count; ++i)
          offersUris_ = offersUris_ || atoms[i] == uriList_;
      }
      if (data)
        XFree(data);
    }
    else
      for (int i = 2; i <= 4; ++i)
        offersUris_ = offersUris_ || static_cast<Atom>(e.data.l[i]) == uriList_;
    return true;
  }
  if (e.message_type == position_)
  {
    source_ = static_cast<::Window>(e.data.l[0]);
    // Root coordinates are packed with x in the high 16 bits and y in the low ones: 0x006400C8 is
    // (100, 200).
    pointer_ = toLogical_(static_cast<int>((e.data.l[2] >> 16) & 0xFFFF), static_cast<int>(e.data.l[2] & 0xFFFF));
    if (!offersUris_)
    {
      sendStatus(false);
      return true;
    }
    // The frames decide by the paths, so until these arrive the position is refused;
    // handleSelectionNotify sends the real answer afterwards.
    if (!haveData_)
    {
      requestData(version_ >= 1 ? static_cast<unsigned long>(e.data.l[3]) : CurrentTime);
      sendStatus(false);
      return true;
    }
    // Asked anew at each position, since the frame under the pointer may differ.
    accepted_ = entered_ ? host_.dragFilesMove(pointer_) : host_.dragFilesEnter(pointer_, paths_);
    entered_ = true;
    sendStatus(accepted_);
    return true;
  }
  if (e.message_type == leave_)
  {
    reset();
    return true;
  }
  if (e.message_type == drop_)
  {
    source_ = static_cast<::Window>(e.data.l[0]);
    if (!offersUris_)
    {
      sendFinished(false);
      reset();
      return true;
    }
    // The drop came before the data. It is finished in handleSelectionNotify at the last known
    // pointer_, and the source gets its XdndFinished only then.
    if (!haveData_)
    {
      dropPending_ = true;
      requestData(static_cast<unsigned long>(e.data.l[2]));
      return true;
    }
    entered_ = false;  // the drop itself ends the drag for the frame tree
    const bool accepted = host_.dropFiles(pointer_, paths_);
    sendFinished(accepted);
    reset();
    return true;
  }
  return false;
}

// Completes requestData: reads the list, then either performs a waiting drop or enters the frame
// tree. A failed conversion arrives with another property value and leaves paths_ empty.
bool XdndReceiver::handleSelectionNotify(const XSelectionEvent& e)
{
  if (e.selection != selection_ || !requested_)
    return false;
  paths_.clear();
  if (e.property == property_)
  {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    // Lists longer than a megabyte are cut there, and the line the cut runs through is dropped.
    if (XGetWindowProperty(display_, window_, property_, 0, (1 << 20) / 4, True, AnyPropertyType, &type, &format,
                           &count, &remaining, &data) == Success &&
        data && format == 8)
    {
      std::string_view list(reinterpret_cast<const char*>(data), count);
      // Without any newline in the part read, the length becomes 0 and no path is kept.
      if (remaining > 0)
        list = list.substr(0, list.rfind('\n') == std::string_view::npos ? 0 : list.rfind('\n'));
      // list only views data, while paths_ holds strings of its own, so data can be freed next.
      paths_ = os::PathsOfUriList(list);
    }
    if (data)
      XFree(data);
  }
  // Set after a failed conversion too, so that later positions and the drop are answered instead
  // of waiting for data.
  haveData_ = true;
  if (dropPending_)
  {
    // An empty list refuses the drop without asking the host.
    const bool accepted = !paths_.empty() && host_.dropFiles(pointer_, paths_);
    entered_ = false;
    sendFinished(accepted);
    reset();
    return true;
  }
  accepted_ = host_.dragFilesEnter(pointer_, paths_);
  entered_ = true;
  // Sent without a new position, because the earlier ones were refused while the data was missing
  // and the pointer may now be at rest.
  sendStatus(accepted_);
  return true;
}
}  // namespace visage
