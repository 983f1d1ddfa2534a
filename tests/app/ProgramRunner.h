// Test helpers: starting the built program as a child process with its own environment additions, waiting for
// it with a deadline, and reading PNG files with libpng (a decoder independent of the program's own encoder).
#pragma once

#include "tests/CommandOutput.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

struct ChildProgram
{
  pid_t pid = -1;
  std::string stderrFile;
};

// Starts `program args...` with the test process's environment plus `env` (name, value); its stderr goes to a
// file. pid -1 when it could not be started.
ChildProgram StartProgram(const std::string& program, const std::vector<std::string>& args,
                          const std::vector<std::pair<std::string, std::string>>& env = {});
// The exit status, -(signal) when killed by one, or nothing when it is still running at the deadline.
std::optional<int> WaitForExit(pid_t pid, std::chrono::milliseconds timeout);
// Runs to the end (killed after `timeout`): the exit status, or -1000 on a timeout.
int RunProgram(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::pair<std::string, std::string>>& env = {},
               std::chrono::milliseconds timeout = std::chrono::seconds(30), std::string* errors = nullptr);
// Ends a child started by StartProgram: SIGTERM, then SIGKILL after the grace time.
int StopProgram(pid_t pid, std::chrono::milliseconds grace = std::chrono::seconds(5));
std::string ReadFile(const std::string& path);

struct DecodedPng
{
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;  // straight RGBA, rows top to bottom
  uint32_t argb(int x, int y) const
  {
    const uint8_t* p = &rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x) * 4];
    return static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 |
           p[2];
  }
};
std::optional<DecodedPng> DecodePngFile(const std::string& path);
