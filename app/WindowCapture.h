// Writing what the main window shows to a PNG file.
#pragma once

#include <string>

namespace visage
{
class ApplicationEditor;
}

// UI thread. Renders the window's frame tree offscreen at the window's scale, over black as the window paints
// it, makes every pixel opaque and writes the PNG atomically (a temporary file in the same folder, renamed
// into place). False, and no file at the path, when there is no window, its client area is empty, or rendering,
// encoding or writing fails; `error` then says why.
bool CaptureWindowToPng(visage::ApplicationEditor* window, const char* path, std::string* error = nullptr);
