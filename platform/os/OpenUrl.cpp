// Link opening: a checked URL handed to xdg-open by fork and execve, the child detached so that no zombie stays.
#include "platform/os/OpenUrl.h"

#include "platform/os/AsciiText.h"
#include "platform/os/ProgramPath.h"

#include <cerrno>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace os
{
bool IsOpenableUrl(const std::string& url)
{
  for (const char c : url)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
      return false;
  return (StartsWithNoCase(url, "http:") && url.size() > 5) || (StartsWithNoCase(url, "https:") && url.size() > 6) ||
         (StartsWithNoCase(url, "mailto:") && url.size() > 7);
}

bool OpenUrl(const std::string& url)
{
  if (!IsOpenableUrl(url))
    return false;
  const std::string opener = FindProgramOnPath("xdg-open");
  if (opener.empty())
    return false;

  std::string arg0 = "xdg-open";
  std::string arg1 = url;
  char* argv[] = {arg0.data(), arg1.data(), nullptr};

  // The grandchild reports a failed exec through this pipe; a successful exec closes it unseen (close-on-exec).
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0)
    return false;

  const pid_t child = fork();
  if (child < 0)
  {
    close(report[0]);
    close(report[1]);
    return false;
  }
  if (child == 0)
  {
    // The middle process exits at once, so the opener is re-parented and never waited for by us.
    const pid_t grandchild = fork();
    if (grandchild == 0)
    {
      setsid();
      execve(opener.c_str(), argv, environ);
      const int error = errno;
      [[maybe_unused]] const ssize_t written = write(report[1], &error, sizeof error);
      _exit(127);
    }
    _exit(grandchild < 0 ? 1 : 0);
  }
  close(report[1]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR)
  {
  }
  int execError = 0;
  ssize_t got;
  do
    got = read(report[0], &execError, sizeof execError);
  while (got < 0 && errno == EINTR);
  close(report[0]);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && got == 0;
}
}  // namespace os
