// What the standalone program asks of the X display outside its own window: whether there is one, the screen's
// work area, and raising a running instance's window.
#pragma once

#include <optional>
#include <string>

namespace iplug
{
struct WorkArea
{
  int x = 0, y = 0, width = 0, height = 0;  // device pixels
};

// Whether an X display can be opened (DISPLAY set and reachable). The queries share one connection that stays
// open for the rest of the process.
bool HasDisplay();
// The desktop's work area (_NET_WORKAREA of the current desktop), else the whole screen; nothing without a display.
std::optional<WorkArea> QueryWorkArea();
// The corner and device size of a window of the wanted device size: limited to the work area, centred in it.
WorkArea PlaceInWorkArea(int deviceWidth, int deviceHeight, const WorkArea& area);
// Raises and activates the window with this id, but only when its WM_CLASS class is `windowClass` (the id comes
// from a file, so it might name some other program's window by now). False when it did nothing.
bool RaiseWindow(unsigned long windowId, const std::string& windowClass);
}  // namespace iplug
