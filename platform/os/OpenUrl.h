// Opening a web or mail link in the user's browser or mail program through xdg-open.
#pragma once

#include <string>

namespace os
{
// Whether the URL is one the program may hand to the desktop: http:, https: or mailto: (scheme in any case) with
// no control characters. Anything else (file:, javascript:, a bare path, an option-like "-x") is refused.
bool IsOpenableUrl(const std::string& url);

// UI thread. Starts xdg-open with the URL as its single argument (an argument vector; no shell ever sees it) and
// returns without waiting for the browser. False when the URL is refused, xdg-open is not on PATH, or it could not
// be started.
bool OpenUrl(const std::string& url);
}  // namespace os
