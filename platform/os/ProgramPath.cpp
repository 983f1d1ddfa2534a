// Finding a helper program on PATH.
#include "platform/os/ProgramPath.h"

#include <cstdlib>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

namespace os
{
std::string FindProgramOnPath(const char* name)
{
  const char* path = std::getenv("PATH");
  if (path == nullptr || *path == '\0')
    return {};
  std::string_view rest(path);
  while (true)
  {
    const std::size_t colon = rest.find(':');
    // Without a colon the count is npos, which takes the whole rest as the last entry.
    const std::string_view dir = rest.substr(0, colon);
    if (!dir.empty() && dir.front() == '/')
    {
      std::string candidate(dir);
      candidate += '/';
      candidate += name;
      struct stat st;
      // access alone would also accept a folder with search permission, hence the S_ISREG test;
      // stat follows links, so a link to a program counts.
      if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    if (colon == std::string_view::npos)
      return {};
    rest.remove_prefix(colon + 1);
  }
}
}  // namespace os
