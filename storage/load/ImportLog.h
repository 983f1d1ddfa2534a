// The import log: lines on standard error, also appended to a private file in the user's state folder.
#pragma once

#include <filesystem>
#include <optional>

// Any thread. Formats at most 2047 characters, writes "[TessaloomImport] <message>" to standard error and appends
// the message to ImportLogPath() when there is one. Failures are silent.
void ImportLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// $XDG_STATE_HOME (else $HOME/.local/state)/Kelvaro/Quillfen/tessaloom-import.log; none without either variable.
std::optional<std::filesystem::path> ImportLogPath();
