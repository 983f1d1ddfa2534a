// UTF-8 / UTF-16 conversion and terminated copies into VST3 text fields.
#include "platform/iplug/vst3/VST3Strings.h"

#include <algorithm>
#include <cstring>

namespace iplug
{
namespace
{
constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at text[pos]; advances pos past it (one byte for a malformed sequence).
char32_t DecodeUtf8(std::string_view text, size_t& pos)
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
    return kReplacement;
  }
  if (pos + static_cast<size_t>(extra) >= text.size())
  {
    ++pos;
    return kReplacement;
  }
  for (int i = 1; i <= extra; ++i)
  {
    const unsigned char c = byte(pos + static_cast<size_t>(i));
    if ((c & 0xC0) != 0x80)
    {
      ++pos;
      return kReplacement;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  static constexpr char32_t kMinForLength[4] = {0, 0x80, 0x800, 0x10000};
  pos += static_cast<size_t>(extra) + 1;
  if (cp < kMinForLength[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    return kReplacement;
  return cp;
}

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
} // namespace

std::u16string Utf8ToUtf16(std::string_view text)
{
  std::u16string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size())
  {
    const char32_t cp = DecodeUtf8(text, pos);
    if (cp >= 0x10000)
    {
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
    else
      out += static_cast<char16_t>(cp);
  }
  return out;
}

std::string Utf16ToUtf8(const Steinberg::char16* text, size_t maxLength)
{
  std::string out;
  if (text == nullptr)
    return out;
  for (size_t i = 0; i < maxLength && text[i] != 0; ++i)
  {
    const char32_t unit = static_cast<char16_t>(text[i]);
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < maxLength)
    {
      const char32_t low = static_cast<char16_t>(text[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF)
      {
        AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    AppendUtf8(out, (unit >= 0xD800 && unit <= 0xDFFF) ? kReplacement : unit);
  }
  return out;
}

void CopyToField(Steinberg::char8* field, size_t size, std::string_view text)
{
  if (field == nullptr || size == 0)
    return;
  size_t n = std::min(text.size(), size - 1);
  // Back off to the start of a UTF-8 sequence so the cut leaves no half character.
  if (n < text.size())
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
      --n;
  std::memcpy(field, text.data(), n);
  std::memset(field + n, 0, size - n);
}

void CopyToField(Steinberg::char16* field, size_t size, std::string_view text)
{
  if (field == nullptr || size == 0)
    return;
  const std::u16string wide = Utf8ToUtf16(text);
  size_t n = std::min(wide.size(), size - 1);
  if (n > 0 && n < wide.size() && wide[n - 1] >= 0xD800 && wide[n - 1] <= 0xDBFF)
    --n;
  for (size_t i = 0; i < n; ++i)
    field[i] = static_cast<Steinberg::char16>(wide[i]);
  for (size_t i = n; i < size; ++i)
    field[i] = 0;
}
} // namespace iplug
