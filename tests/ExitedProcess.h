// The id of a process that has ended: what a temporary left by a crashed save carries in its name.
#pragma once

#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// A child that exits at once and is reaped: its id names no running process until the system hands it out again,
// which takes a whole round of process ids.
inline pid_t ExitedProcessId()
{
  const pid_t child = fork();
  if (child == 0)
    _exit(0);
  int status = 0;
  while (child > 0 && waitpid(child, &status, 0) < 0)
  {
  }
  return child;
}

inline std::string ExitedProcessIdText() { return std::to_string(ExitedProcessId()); }
