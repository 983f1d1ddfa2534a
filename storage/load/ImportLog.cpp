// The import log's formatting and destinations.
#include "storage/load/ImportLog.h"

#include "platform/os/Files.h"
#include "platform/os/Folders.h"

#include <cstdarg>
#include <cstdio>
#include <string>

std::optional<std::filesystem::path> ImportLogPath()
{
  const auto state = os::StateFolder();
  // Without a state folder there is no path, and ImportLog then writes to standard error alone.
  if (!state)
    return std::nullopt;
  return os::ProductFolder(*state, "Quillfen") / "tessaloom-import.log";
}

void ImportLog(const char* format, ...)
{
  char message[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  std::fprintf(stderr, "[TessaloomImport] %s\n", message);
  // The path is worked out again for each message, and the file's line goes without the prefix
  // standard error gets.
  if (const auto path = ImportLogPath())
    os::AppendToPrivateFile(*path, std::string(message) + "\n");
}
