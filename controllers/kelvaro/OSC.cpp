// OSC encoding and the bounds-checked decoder for datagrams from serialosc and the devices.
#include "controllers/kelvaro/OSC.h"

#include <cstring>

namespace kelvaro
{
// Turns an address with its arguments into the bytes of an OSC message, and such bytes back into a
// message. Both directions go through address, tag string and arguments in that order, with
// strings padded by one shared rule. The decoder moves a single position forward, checks the
// remaining length before each read and gives up at the first part that does not fit.
const int32_t* OSCMessage::intArg(size_t i) const { return i < args.size() ? std::get_if<int32_t>(&args[i]) : nullptr; }

const std::string* OSCMessage::stringArg(size_t i) const
{
  return i < args.size() ? std::get_if<std::string>(&args[i]) : nullptr;
}

void OSCWritePaddedString(std::vector<uint8_t>& out, const std::string& text)
{
  // Padding is counted from the start of out, so out must hold a multiple of 4 bytes beforehand.
  // "abc" takes 4 bytes and "abcd" takes 8.
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0);
  while (out.size() % 4 != 0)
    out.push_back(0);
}

std::vector<uint8_t> OSCEncode(const std::string& address, const std::vector<OSCArgument>& args)
{
  std::vector<uint8_t> out;
  OSCWritePaddedString(out, address);
  std::string tags = ",";
  for (const OSCArgument& a : args)
    tags += std::holds_alternative<int32_t>(a) ? 'i' : 's';
  OSCWritePaddedString(out, tags);
  for (const OSCArgument& a : args)
  {
    if (const int32_t* v = std::get_if<int32_t>(&a))
    {
      const auto u = static_cast<uint32_t>(*v);
      for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(u >> shift));
    }
    else
      OSCWritePaddedString(out, std::get<std::string>(a));
  }
  return out;
}

namespace
{
// Reads the string at pos and moves pos past its padding; false when it has no NUL or the padding runs past
// the end.
bool ReadPaddedString(const uint8_t* data, size_t size, size_t& pos, std::string& out)
{
  if (pos >= size)
    return false;
  const void* nul = std::memchr(data + pos, 0, size - pos);
  if (nul == nullptr)
    return false;
  const size_t nulAt = static_cast<size_t>(static_cast<const uint8_t*>(nul) - data);
  // Rounds up past the NUL: a NUL at 3 gives 4, one at 4 gives 8.
  const size_t next = (nulAt + 4) & ~size_t{3};
  if (next > size)
    return false;
  out.assign(reinterpret_cast<const char*>(data + pos), nulAt - pos);
  pos = next;
  return true;
}
}  // namespace

std::optional<OSCMessage> OSCDecode(const uint8_t* data, size_t size)
{
  if (data == nullptr)
    return std::nullopt;
  OSCMessage msg;
  size_t pos = 0;
  std::string tags;
  if (!ReadPaddedString(data, size, pos, msg.address) || !ReadPaddedString(data, size, pos, tags) || tags.empty() ||
      tags[0] != ',')
    return std::nullopt;
  for (size_t t = 1; t < tags.size(); ++t)
  {
    if (tags[t] == 'i')
    {
      // pos never exceeds size, since ReadPaddedString refuses to step past the end, so this
      // subtraction cannot wrap.
      if (size - pos < 4)
        return std::nullopt;
      const uint32_t u = (uint32_t{data[pos]} << 24) | (uint32_t{data[pos + 1]} << 16) |
                         (uint32_t{data[pos + 2]} << 8) | uint32_t{data[pos + 3]};
      msg.args.emplace_back(static_cast<int32_t>(u));
      pos += 4;
    }
    else if (tags[t] == 's')
    {
      std::string s;
      if (!ReadPaddedString(data, size, pos, s))
        return std::nullopt;
      msg.args.emplace_back(std::move(s));
    }
    else
      return std::nullopt;
  }
  return msg;
}
}  // namespace kelvaro
