// UTF-8 decoding and encoding.
#include "platform/os/Utf8.h"

namespace os
{
// The lead byte is read without a length check, so callers keep pos below text.size(). Its high
// bits pick how many continuation bytes follow, and each of those adds six bits to cp.
char32_t DecodeUtf8(std::string_view text, std::size_t& pos)
{
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  int extra = 0;
  char32_t cp = 0;
  if (lead < 0x80)
  {
    ++pos;
    return lead;
  }
  if ((lead & 0xE0) == 0xC0)
  {
    extra = 1;
    cp = lead & 0x1F;
  }
  else if ((lead & 0xF0) == 0xE0)
  {
    extra = 2;
    cp = lead & 0x0F;
  }
  else if ((lead & 0xF8) == 0xF0)
  {
    extra = 3;
    cp = lead & 0x07;
  }
  else
  {
    ++pos;
    return kReplacementCharacter;
  }
  // pos + extra is the index of the last byte needed: a three-byte lead at 0 in a two-byte text
  // gives 2 >= 2, so the sequence is cut short.
  if (pos + static_cast<size_t>(extra) >= text.size())
  {
    ++pos;
    return kReplacementCharacter;
  }
  for (int i = 1; i <= extra; ++i)
  {
    const unsigned char c = byte(pos + static_cast<size_t>(i));
    if ((c & 0xC0) != 0x80)
    {
      ++pos;
      return kReplacementCharacter;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  // Indexed by extra: C0 80 decodes to 0, below the two-byte minimum of 0x80, so it is replaced
  // after pos has moved past both bytes.
  static constexpr char32_t kMinForLength[4] = {0, 0x80, 0x800, 0x10000};
  pos += static_cast<size_t>(extra) + 1;
  if (cp < kMinForLength[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    return kReplacementCharacter;
  return cp;
}

// Picks the form by range: U+20AC is below 0x10000 and becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp)
{
  if (cp < 0x80)
    out += static_cast<char>(cp);
  else if (cp < 0x800)
  {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  else if (cp < 0x10000)
  {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  else
  {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}
}  // namespace os
