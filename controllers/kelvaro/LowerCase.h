// ASCII lower case, for matching device and port names whatever their case.
#pragma once

#include <cctype>
#include <string>

namespace kelvaro
{
inline std::string Lower(std::string s)
{
  for (char& c : s)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
}  // namespace kelvaro
