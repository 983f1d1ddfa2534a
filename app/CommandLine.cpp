// Parsing the standalone program's options.
#include "app/CommandLine.h"

// Scans the tokens once from left to right; the argc/argv overload only builds the token list and
// passes it on.
CommandLine ParseCommandLine(const std::vector<std::string>& args)
{
  CommandLine line;
  for (std::size_t i = 0; i < args.size(); ++i)
  {
    if (args[i] == "--screenshot")
    {
      if (i + 1 < args.size())
        line.screenshotPath = args[++i];
    }
    else if (args[i] == "--no-io")
      line.noIO = true;
  }
  if (!line.screenshotPath.empty())
    line.noIO = true;
  return line;
}

CommandLine ParseCommandLine(int argc, const char* const* argv)
{
  std::vector<std::string> args;
  // Index 0, the program name, is skipped; a null entry becomes an empty token.
  for (int i = 1; i < argc; ++i)
    args.emplace_back(argv[i] ? argv[i] : "");
  return ParseCommandLine(args);
}
