// UTF-8 read strictly, one sequence at a time, for the rules that look at
// characters rather than bytes (white space at the ends of a name). Only
// the shortest form of a code point counts: an overlong form (C0 A0 for a
// space, say) is no character, so no rule can be slipped past by spelling
// a character another way. Surrogates, code points past U+10FFFF and
// sequences cut off are no character either.
#pragma once

#include <cstddef>
#include <string_view>

// The length of the well-formed sequence at s[i], with its code point in
// `cp`; 0 when the bytes there are none.
inline size_t decodeUtf8(std::string_view s, size_t i, char32_t& cp) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  size_t len;
  char32_t least;
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    least = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    least = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    least = 0x10000;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  char32_t v = c & (0x7F >> len);
  for (size_t k = 1; k < len; k++) {
    unsigned char d = static_cast<unsigned char>(s[i + k]);
    if ((d >> 6) != 2) return 0;
    v = (v << 6) | (d & 0x3F);
  }
  if (v < least || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  cp = v;
  return len;
}
