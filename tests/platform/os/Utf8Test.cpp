// UTF-8 decoding of hostile text and the encoder's round trip.
#include "platform/os/Utf8.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
std::u32string DecodeAll(std::string_view text)
{
  std::u32string out;
  for (std::size_t pos = 0; pos < text.size();)
    out += os::DecodeUtf8(text, pos);
  return out;
}

TEST(Utf8, MalformedSequencesBecomeReplacementCharacters)
{
  const struct
  {
    std::string_view text;
    std::u32string expected;
  } cases[] = {
    {"a\xC3\xA9", U"a\u00E9"},       {"V1\xE2\x86\x92V2", U"V1\u2192V2"}, {"\xF0\x9F\x8E\xB5", U"\U0001F3B5"},
    {"\xC0\xAF", U"\uFFFD"},  // overlong '/'
    {"\xED\xA0\x80", U"\uFFFD"},  // a surrogate
    {"\xE2\x86", U"\uFFFD\uFFFD"},  // cut short
    {"\x80x", U"\uFFFDx"},  // a lone continuation byte
    {"\xF4\x90\x80\x80", U"\uFFFD"},  // beyond U+10FFFF
  };
  for (const auto& c : cases)
    EXPECT_EQ(DecodeAll(c.text), c.expected) << c.text;
}

TEST(Utf8, EncodingRoundTrips)
{
  for (const char32_t cp : {U'\u0041', U'\u00E9', U'\u2192', U'\U0001F3B5', U'\U0010FFFF'})
  {
    std::string encoded;
    os::AppendUtf8(encoded, cp);
    EXPECT_EQ(DecodeAll(encoded), std::u32string(1, cp));
  }
}
}  // namespace
