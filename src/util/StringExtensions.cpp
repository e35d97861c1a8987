/*
 * Decides whether a UTF-8 string holds nothing but white space, by decoding it one character at a
 * time and testing each code point.
 */
#include "util/StringExtensions.hpp"

namespace quorlani {

bool StringExtensions::IsWhiteSpace(char32_t c) {
  // The Unicode White_Space property.
  switch (c) {
    case 0x0009: case 0x000A: case 0x000B: case 0x000C: case 0x000D: case 0x0020: case 0x0085: case 0x00A0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

bool StringExtensions::OnlyWhiteSpace(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    char32_t c;
    std::size_t len;
    if (b < 0x80) {
      c = b;
      len = 1;
    } else if ((b & 0xE0) == 0xC0) {
      c = b & 0x1F;
      len = 2;
    } else if ((b & 0xF0) == 0xE0) {
      c = b & 0x0F;
      len = 3;
    } else if ((b & 0xF8) == 0xF0) {
      c = b & 0x07;
      len = 4;
    } else {
      return false;  // not UTF-8: not white space
    }
    // A character cut off by the end of the string counts as not white space.
    if (i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const unsigned char cb = static_cast<unsigned char>(s[i + k]);
      if ((cb & 0xC0) != 0x80) return false;
      // Each following byte adds six bits: E3 80 80 gives 3, then 0xC0, then 0x3000, which is
      // white space.
      c = (c << 6) | (cb & 0x3F);
    }
    if (!IsWhiteSpace(c)) return false;
    i += len;
  }
  // Also reached at once for an empty string.
  return true;
}

}  // namespace quorlani
