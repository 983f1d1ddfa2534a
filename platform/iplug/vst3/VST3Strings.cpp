// UTF-8 / UTF-16 conversion and terminated copies into VST3 text fields.
#include "platform/iplug/vst3/VST3Strings.h"

#include "platform/os/Utf8.h"

#include <algorithm>
#include <cstring>

namespace iplug
{
namespace
{
// The UTF-16 units of one code point (a surrogate pair beyond the basic plane); how many it wrote.
size_t EncodeUtf16(char32_t cp, char16_t out[2])
{
  if (cp < 0x10000)
  {
    out[0] = static_cast<char16_t>(cp);
    return 1;
  }
  out[0] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
  out[1] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
  return 2;
}
}  // namespace

std::u16string Utf8ToUtf16(std::string_view text)
{
  std::u16string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size())
  {
    char16_t units[2];
    out.append(units, EncodeUtf16(os::DecodeUtf8(text, pos), units));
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
        os::AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    os::AppendUtf8(out, (unit >= 0xD800 && unit <= 0xDFFF) ? os::kReplacementCharacter : unit);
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
  size_t n = 0;
  size_t pos = 0;
  while (pos < text.size())
  {
    char16_t units[2];
    const size_t count = EncodeUtf16(os::DecodeUtf8(text, pos), units);
    // A character that does not fit whole ends the text, so a surrogate pair is never cut.
    if (n + count > size - 1)
      break;
    std::copy_n(units, count, field + n);
    n += count;
  }
  std::fill(field + n, field + size, Steinberg::char16{0});
}

void CopyToField(Steinberg::char16* field, size_t size, std::u16string_view text)
{
  if (field == nullptr || size == 0)
    return;
  size_t n = std::min(text.size(), size - 1);
  if (n > 0 && n < text.size() && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF)
    --n;
  std::copy_n(text.data(), n, field);
  std::fill(field + n, field + size, Steinberg::char16{0});
}
}  // namespace iplug
