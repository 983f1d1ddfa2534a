// Channel I/O string parsing.
#include "platform/iplug/Config.h"

#include <algorithm>
#include <sstream>

namespace iplug
{
// Keeps the largest count seen on each side of the dash, so "1-2 2-2" gives 2 inputs and 2
// outputs; one malformed word discards what was found before it.
ChannelLimits ParseChannelIO(const std::string& channelIOStr)
{
  ChannelLimits limits;
  std::istringstream words(channelIOStr);
  std::string word;
  while (words >> word)
  {
    const size_t dash = word.find('-');
    if (dash == std::string::npos || dash == 0 || dash + 1 >= word.size())
      return {};
    const std::string in = word.substr(0, dash), out = word.substr(dash + 1);
    const auto isCount = [](const std::string& s)
    { return s.size() <= 2 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }); };
    // A second dash lands in out and fails here; two digits at most keep std::stoi in range.
    if (!isCount(in) || !isCount(out))
      return {};
    limits.maxInputs = std::max(limits.maxInputs, std::stoi(in));
    limits.maxOutputs = std::max(limits.maxOutputs, std::stoi(out));
  }
  return limits;
}
}  // namespace iplug
