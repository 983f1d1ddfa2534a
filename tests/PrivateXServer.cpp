// Starting and stopping the private Xvfb server of the window tests and benchmarks.
#include "tests/PrivateXServer.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

std::string PrivateXServer::findOnPath(const char* name)
{
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= dirs.size();)
  {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0)
      return candidate;
    start = end + 1;
  }
  return {};
}

bool PrivateXServer::start(const char* screen)
{
  stop();
  const std::string binary = findXvfb();
  missingXvfb_ = binary.empty();
  int fds[2];
  if (missingXvfb_ || pipe(fds) != 0)
    return false;
  pid_ = fork();
  if (pid_ == 0)
  {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // -displayfd writes the chosen display number to descriptor 3 (the read end may itself be 3).
    if (fds[0] != 3)
      close(fds[0]);
    dup2(fds[1], 3);
    if (fds[1] != 3)
      close(fds[1]);
    const int devnull = ::open("/dev/null", O_WRONLY);
    dup2(devnull, 2);
    // -noreset: by default the server resets when its last client leaves and refuses connections meanwhile,
    // which fails the next test's connection now and then.
    execl(binary.c_str(), "Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  char buffer[32] = {};
  std::size_t got = 0;
  while (got < sizeof(buffer) - 1 && !std::memchr(buffer, '\n', got))
  {
    // Only a guard against a server that never starts: on a machine busy with many times its cores, the server
    // (which compiles its keymap with a helper program first) takes tens of seconds to report.
    pollfd readable{fds[0], POLLIN, 0};
    if (poll(&readable, 1, 120000) <= 0)
      break;
    const ssize_t n = read(fds[0], buffer + got, sizeof(buffer) - 1 - got);
    if (n <= 0)
      break;
    got += static_cast<std::size_t>(n);
  }
  close(fds[0]);
  if (!std::memchr(buffer, '\n', got))
  {
    stop();
    return false;
  }
  display_ = ":" + std::string(buffer, std::strcspn(buffer, "\n"));
  setenv("DISPLAY", display_.c_str(), 1);
  return true;
}

void PrivateXServer::stop()
{
  if (pid_ > 0)
  {
    kill(pid_, SIGTERM);
    kill(pid_, SIGCONT);
    waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
  const char* current = std::getenv("DISPLAY");
  if (!display_.empty() && current && display_ == current)
    unsetenv("DISPLAY");
  display_.clear();
}

bool PrivateXServer::pause() const { return running() && kill(pid_, SIGSTOP) == 0; }

void PrivateXServer::resume() const
{
  if (running())
    kill(pid_, SIGCONT);
}

bool PrivateXServer::pointDisplayHere() const
{
  if (!running())
    return false;
  setenv("DISPLAY", display_.c_str(), 1);
  return true;
}
