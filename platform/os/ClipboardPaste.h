// Reading a file from the desktop clipboard: file URIs of text/uri-list (or a file manager's copied files).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace os
{
// The largest file a paste hands on; the audio loader refuses bigger files anyway.
inline constexpr uint64_t kMaxPastedFileBytes = uint64_t(1) << 31;

// The local path of a "file:" URI ("file:///p", "file://localhost/p" or "file:/p"), percent-decoded; none for
// another scheme, another machine's host, a relative path, a broken or NUL escape. The scheme's case is ignored.
std::optional<std::string> PathOfFileUri(std::string_view uri);
// Every local path of a URI list, in order; comment lines, blank lines and other URIs are skipped.
std::vector<std::string> PathsOfUriList(std::string_view list);
// True when path names a regular file (after links) of at most maxBytes.
bool IsPastableFile(const std::string& path, uint64_t maxBytes = kMaxPastedFileBytes);
// The first path of the list that is a pastable file.
std::optional<std::string> FirstPastableFile(std::string_view list, uint64_t maxBytes = kMaxPastedFileBytes);

// UI thread: empties path; true with the clipboard's first pastable file, whole and unshortened. False without a
// display, when the clipboard holds no file list or no owner answers within a second.
bool getClipboardFilePath(std::string& path);
}  // namespace os
