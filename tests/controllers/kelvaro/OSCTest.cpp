// OSC encoding against golden bytes and liblo's own encoder, and the decoder's rejection table.
#include "controllers/kelvaro/OSC.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace kelvaro
{
namespace
{
// Tests the OSC encoder and decoder from three sides: fixed bytes, the output of the oscsend tool,
// and malformed packets the decoder must refuse. Bytes() copies a string byte for byte, so the
// packets are written as literals with an explicit length to keep their NULs. OscsendBytes()
// returns nothing when the tool gives no output, and the comparison is then skipped.
std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// liblo's oscsend writes the message it would send to standard output with "-".
std::vector<uint8_t> OscsendBytes(const std::string& args)
{
  std::vector<uint8_t> out;
  // The arguments become part of a shell command line, so they must be plain words like those in
  // the case table. Error output is discarded, which makes a missing tool look like an empty
  // result.
  FILE* p = ::popen(("oscsend - " + args + " 2>/dev/null").c_str(), "r");
  if (!p)
    return out;
  uint8_t buf[512];
  for (size_t n; (n = std::fread(buf, 1, sizeof(buf), p)) > 0;)
    out.insert(out.end(), buf, buf + n);
  ::pclose(p);
  return out;
}
}  // namespace

TEST(OSC, ListRequestIsThirtySixGoldenBytes)
{
  const std::vector<uint8_t> bytes = OSCEncode("/serialosc/list", {std::string("127.0.0.1"), 50000});
  // The length is 16 for the address with its NUL, 4 for the tags, 12 for the padded host and 4
  // for the port, where 50000 is 0xC350 with the high byte first. The literal is split before 127
  // because digits right after \0 would be read as part of the octal escape.
  const std::vector<uint8_t> expected = Bytes(std::string("/serialosc/list\0,si\0"
                                                          "127.0.0.1\0\0\0"
                                                          "\0\0\xC3\x50",
                                                          36));
  EXPECT_EQ(bytes, expected);
}

TEST(OSC, EncodingMatchesLiblo)
{
  struct Case
  {
    std::string address;
    std::vector<OSCArgument> args;
    // The same message in oscsend's syntax: address, type tags, values. It must be changed
    // together with address and args.
    std::string oscsendArgs;
  };
  const std::vector<Case> cases = {
    {"/serialosc/notify", {std::string("127.0.0.1"), 12345}, "/serialosc/notify si 127.0.0.1 12345"},
    {"/sys/info", {}, "/sys/info"},
    {"/arc/ring/map", {0, 15, -1}, "/arc/ring/map iii 0 15 -1"},
    {"/sys/prefix", {std::string("/abc")}, "/sys/prefix s /abc"},
  };
  for (const Case& c : cases)
  {
    const std::vector<uint8_t> liblo = OscsendBytes(c.oscsendArgs);
    if (liblo.empty())
      GTEST_SKIP() << "oscsend (liblo-tools) is not installed";
    EXPECT_EQ(OSCEncode(c.address, c.args), liblo) << c.oscsendArgs;
    const auto decoded = OSCDecode(liblo);
    ASSERT_TRUE(decoded) << c.oscsendArgs;
    EXPECT_EQ(decoded->address, c.address);
    EXPECT_EQ(decoded->args, c.args);
  }
}

TEST(OSC, DecoderRejectionTable)
{
  const std::vector<uint8_t> good = OSCEncode("/grid/key", {1, 2, 3});
  // The intact packet has to decode first, or the rejection of its shortened copy would prove
  // nothing.
  ASSERT_TRUE(OSCDecode(good));
  struct Case
  {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> shortInt = good;
  shortInt.resize(good.size() - 1);
  // The tag string fills its four bytes exactly, which leaves no room for the closing NUL.
  std::vector<uint8_t> noTagNul = Bytes(std::string("/a\0\0,iii", 8));
  // Four value bytes follow the tag, so the packet can fail only for its type and not for its
  // length.
  std::vector<uint8_t> floatTag = Bytes(std::string("/a\0\0,f\0\0\0\0\0\0", 12));
  std::vector<uint8_t> noComma = Bytes(std::string("/a\0\0ii\0\0", 8));
  std::vector<uint8_t> emptyTags = Bytes(std::string("/a\0\0\0\0\0\0", 8));
  // The NUL is there, but an address of five bytes is padded to eight and the packet stops before
  // that.
  std::vector<uint8_t> padPastEnd = Bytes(std::string("/abc\0", 5));
  std::vector<uint8_t> stringNoNul = Bytes(std::string("/a\0\0,s\0\0abcd", 12));
  // "abcd" and its NUL need eight bytes with padding, which would end at 16, while the packet has
  // 13.
  std::vector<uint8_t> stringPadPastEnd = Bytes(std::string("/a\0\0,s\0\0abcd\0", 13));
  const std::vector<Case> cases = {
    {"empty", {}},
    {"address without NUL", Bytes("/serialosc/list")},
    {"address padding past the end", padPastEnd},
    {"tag string without NUL", noTagNul},
    {"no tag string", Bytes(std::string("/a\0\0", 4))},
    {"tags without comma", noComma},
    {"empty tag string", emptyTags},
    {"unknown tag", floatTag},
    {"short int", shortInt},
    {"string without NUL", stringNoNul},
    {"string padding past the end", stringPadPastEnd},
  };
  for (const Case& c : cases)
    EXPECT_FALSE(OSCDecode(c.bytes)) << c.what;
}

TEST(OSC, TrailingBytesAreIgnored)
{
  std::vector<uint8_t> bytes = OSCEncode("/enc/delta", {2, -3});
  bytes.insert(bytes.end(), {1, 2, 3});
  const auto m = OSCDecode(bytes);
  ASSERT_TRUE(m);
  ASSERT_EQ(m->args.size(), 2u);
  EXPECT_EQ(*m->intArg(1), -3);
  // The typed accessors return null for an argument of another type as well as for an index past
  // the end, so callers test the pointer before using it.
  EXPECT_EQ(m->stringArg(0), nullptr);
  EXPECT_EQ(m->intArg(2), nullptr);
}
}  // namespace kelvaro
