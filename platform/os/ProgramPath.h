// Finding a helper program on PATH without a shell.
#pragma once

#include <string>

namespace os
{
// The first executable regular file called name in an absolute PATH entry; empty when none. Relative entries
// (the working folder) are never searched, so a planted file there is never run.
std::string FindProgramOnPath(const char* name);
}  // namespace os
