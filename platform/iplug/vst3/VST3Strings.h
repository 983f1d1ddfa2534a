// Copies of our UTF-8 texts into the fixed, always terminated text fields of VST3 records (8- and 16-bit).
#pragma once

#include "pluginterfaces/base/ftypes.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace iplug
{
// Copies at most size - 1 bytes and zero-fills the rest, so the field is always terminated. A cut never splits
// a UTF-8 sequence.
void CopyToField(Steinberg::char8* field, size_t size, std::string_view text);
// UTF-8 to UTF-16 into a field of size code units, cut (never inside a surrogate pair) and zero-filled the same
// way. Malformed UTF-8 bytes become U+FFFD. Converts in place: no memory is allocated.
void CopyToField(Steinberg::char16* field, size_t size, std::string_view text);
// UTF-16 into a field of size code units, cut and zero-filled the same way.
void CopyToField(Steinberg::char16* field, size_t size, std::u16string_view text);

template <size_t N> void CopyToField(Steinberg::char8 (&field)[N], std::string_view text)
{
  CopyToField(field, N, text);
}
template <size_t N> void CopyToField(Steinberg::char16 (&field)[N], std::string_view text)
{
  CopyToField(field, N, text);
}
template <size_t N> void CopyToField(Steinberg::char16 (&field)[N], std::u16string_view text)
{
  CopyToField(field, N, text);
}

std::u16string Utf8ToUtf16(std::string_view text);
// Reads up to the first zero or maxLength code units; unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(const Steinberg::char16* text, size_t maxLength);
}  // namespace iplug
