// The standalone program's command line: "--screenshot <path>" and "--no-io".
#pragma once

#include <string>
#include <vector>

struct CommandLine
{
  std::string screenshotPath;  // empty: no screenshot
  bool noIO = false;  // also set by a screenshot path
};

// Tokens after the program name, in order. "--screenshot" takes the next token, whatever it is, as the path (a
// last "--screenshot" sets none); "--no-io" turns the devices off; other tokens are ignored. Each argument is one
// token, so paths may hold spaces.
CommandLine ParseCommandLine(const std::vector<std::string>& args);
CommandLine ParseCommandLine(int argc, const char* const* argv);
