// Internal: the receiving side of the XDND protocol for one window, turning text/uri-list drags into file drags
// of the frame tree.
#pragma once

#include "platform/visage/FrameHost.h"

#include <X11/Xlib.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace visage
{
class XdndReceiver
{
public:
  XdndReceiver(Display* display, ::Window window, FrameHost& host,
               std::function<Point(int rootX, int rootY)> toLogical);

  // Each returns true when it consumed the event.
  bool handleClientMessage(const XClientMessageEvent& event);
  bool handleSelectionNotify(const XSelectionEvent& event);

private:
  void sendStatus(bool accept);
  void sendFinished(bool accepted);
  void requestData(unsigned long time);
  void reset();

  Display* display_;
  ::Window window_;
  FrameHost& host_;
  std::function<Point(int, int)> toLogical_;
  Atom aware_, enter_, position_, status_, leave_, drop_, finished_, selection_, typeList_, actionCopy_, uriList_,
    property_;
  ::Window source_ = 0;
  int version_ = 0;
  bool offersUris_ = false;
  bool requested_ = false;
  bool haveData_ = false;
  bool entered_ = false;
  bool accepted_ = false;
  bool dropPending_ = false;
  Point pointer_;
  std::vector<std::string> paths_;
};
}  // namespace visage
