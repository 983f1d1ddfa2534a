// ASCII text tests for URI schemes and similar protocol words, whatever the user's locale.
#pragma once

#include <cstddef>
#include <string_view>

namespace os
{
// prefix is lower-case; the text's ASCII letters match it in either case.
inline bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
  if (text.size() < prefix.size())
    return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
  {
    char c = text[i];
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i])
      return false;
  }
  return true;
}
}  // namespace os
