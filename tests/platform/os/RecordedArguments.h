// The argument vector a fake helper program recorded: NUL-terminated arguments, argv[0] first.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace TessaloomTest
{
// The arguments after argv[0]; empty when nothing was recorded.
inline std::vector<std::string> ReadRecordedArguments(const std::filesystem::path& file)
{
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i)
    if (bytes[i] == '\0')
    {
      args.push_back(bytes.substr(start, i - start));
      start = i + 1;
    }
  if (!args.empty())
    args.erase(args.begin());
  return args;
}
}  // namespace TessaloomTest
