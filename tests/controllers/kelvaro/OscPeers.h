// Real OSC peers for interop tests: liblo's oscdump as a listener whose lines a test reads with a deadline,
// oscsend's encoder, and free loopback ports.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace kelvaro::test
{
inline bool HaveLibloTools()
{
  return std::system("command -v oscdump >/dev/null 2>&1 && command -v oscsend >/dev/null 2>&1") == 0;
}

// A port that was free on 127.0.0.1 a moment ago.
inline int FreeLoopbackPort()
{
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// The bytes oscsend would put on the wire for the arguments.
inline std::vector<uint8_t> OscsendBytes(const std::string& args)
{
  std::vector<uint8_t> out;
  FILE* p = ::popen(("oscsend - " + args + " 2>/dev/null").c_str(), "r");
  if (!p)
    return out;
  uint8_t buf[1024];
  for (size_t n; (n = std::fread(buf, 1, sizeof(buf), p)) > 0;)
    out.insert(out.end(), buf, buf + n);
  ::pclose(p);
  return out;
}

// oscdump on a port; each received message is one line "<time> <address> <tags> <args>".
class OscDump
{
public:
  explicit OscDump(int port) : mPort(port)
  {
    int fds[2];
    if (::pipe(fds) != 0)
      return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const std::string portText = std::to_string(port);
    char* argv[] = {const_cast<char*>("oscdump"), const_cast<char*>("-L"), const_cast<char*>(portText.c_str()),
                    nullptr};
    if (posix_spawnp(&mPid, "oscdump", &actions, nullptr, argv, environ) != 0)
      mPid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    mFd = fds[0];
  }
  ~OscDump()
  {
    if (mPid > 0)
    {
      ::kill(mPid, SIGTERM);
      ::waitpid(mPid, nullptr, 0);
    }
    if (mFd >= 0)
      ::close(mFd);
  }
  OscDump(const OscDump&) = delete;
  OscDump& operator=(const OscDump&) = delete;

  int port() const { return mPort; }

  // The next line without its time stamp, or empty when none came before the deadline.
  std::string nextLine(std::chrono::milliseconds timeout = std::chrono::milliseconds(3000))
  {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true)
    {
      if (const size_t nl = mBuffer.find('\n'); nl != std::string::npos)
      {
        std::string line = mBuffer.substr(0, nl);
        mBuffer.erase(0, nl + 1);
        const size_t space = line.find(' ');
        return space == std::string::npos ? line : line.substr(space + 1);
      }
      const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (mFd < 0 || left.count() <= 0)
        return {};
      pollfd p{mFd, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
        continue;
      char buf[4096];
      const ssize_t n = ::read(mFd, buf, sizeof(buf));
      if (n <= 0)
        return {};
      mBuffer.append(buf, static_cast<size_t>(n));
    }
  }

  // Lines until one starts with the address, or empty at the deadline.
  std::string lineFor(const std::string& address, std::chrono::milliseconds timeout = std::chrono::milliseconds(3000))
  {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline)
    {
      const std::string line =
        nextLine(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
      if (line.empty())
        return {};
      if (line.rfind(address + " ", 0) == 0 || line == address)
        return line;
    }
    return {};
  }

private:
  int mPort;
  pid_t mPid = -1;
  int mFd = -1;
  std::string mBuffer;
};
}  // namespace kelvaro::test
