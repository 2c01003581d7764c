/*
 * Carries path bytes outside well-formed UTF-8 through text and back: pathForPage turns each into
 * a four-byte code point, and pathFromPage turns those code points into bytes again.
 */
#include "rawpath.h"

#include <cstdint>

#include "utf8.h"

namespace {

constexpr uint32_t kBase = 0x10FE00;  // + the byte (0x80..0xFF)

// Length of the well-formed UTF-8 sequence at s[i] (utf8.h), with its code
// point in `cp`, or 0 when there is none.
size_t sequenceAt(std::string_view s, size_t i, char32_t& cp) { return decodeUtf8(s, i, cp); }

// Writes the four-byte form only, so cp must be at least 0x10000.
void appendCodePoint(std::string& out, uint32_t cp) {
  out += char(0xF0 | (cp >> 18));
  out += char(0x80 | ((cp >> 12) & 0x3F));
  out += char(0x80 | ((cp >> 6) & 0x3F));
  out += char(0x80 | (cp & 0x3F));
}

}  // namespace

std::string pathForPage(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    char32_t cp;
    if (size_t n = sequenceAt(bytes, i, cp)) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      // The byte 0xFD becomes U+10FEFD, written F4 8F BB BD.
      appendCodePoint(out, kBase + static_cast<unsigned char>(bytes[i]));
      i++;
    }
  }
  return out;
}

std::string pathFromPage(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    size_t n = sequenceAt(text, i, cp);
    if (n == 4) {
      if (cp >= kBase + 0x80 && cp <= kBase + 0xFF) {
        out += char(cp - kBase);
        i += 4;
        continue;
      }
    }
    // A malformed byte is copied as it is, and the step of one keeps the loop moving.
    size_t k = n ? n : 1;
    out.append(text.substr(i, k));
    i += k;
  }
  return out;
}
