// Memory figures of this process from /proc/self/status, which gives them in kB.
#pragma once

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

// The field named key ("VmRSS", "VmHWM", ...) in MiB; 0 when it cannot be read.
inline double ProcStatusMiB(const char* key)
{
  const size_t length = std::strlen(key);
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.compare(0, length, key) == 0 && line.size() > length && line[length] == ':')
      return std::strtod(line.c_str() + length + 1, nullptr) / 1024.;
  return 0.;
}
