// The OSC 1.0 subset that serialosc speaks: 32-bit integers and strings, big-endian, padded to 4 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kelvaro
{
// Tag 'i' or 's'.
using OSCArgument = std::variant<int32_t, std::string>;

struct OSCMessage
{
  std::string address;
  std::vector<OSCArgument> args;

  // Null when argument i is missing or of another type.
  const int32_t* intArg(size_t i) const;
  const std::string* stringArg(size_t i) const;
};

// Appends the characters, one NUL and NULs up to a multiple of 4.
void OSCWritePaddedString(std::vector<uint8_t>& out, const std::string& text);
std::vector<uint8_t> OSCEncode(const std::string& address, const std::vector<OSCArgument>& args);
// Any bytes: none when a string has no NUL, padding runs past the end, the tag string is missing or holds a tag
// other than 'i' and 's', or an argument is short. Bytes after the last argument are ignored.
std::optional<OSCMessage> OSCDecode(const uint8_t* data, size_t size);
inline std::optional<OSCMessage> OSCDecode(const std::vector<uint8_t>& data)
{
  return OSCDecode(data.data(), data.size());
}
}  // namespace kelvaro
