// UTF-8 decoding and encoding shared by text layout and the host string conversions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace os
{
inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Decodes one code point at text[pos] and advances pos past it; hostile text never derails a caller. A malformed
// or truncated sequence gives U+FFFD and advances one byte; a complete sequence holding an overlong form, a
// surrogate or a value beyond U+10FFFF gives one U+FFFD for the whole sequence.
char32_t DecodeUtf8(std::string_view text, std::size_t& pos);
void AppendUtf8(std::string& out, char32_t codePoint);
}  // namespace os
