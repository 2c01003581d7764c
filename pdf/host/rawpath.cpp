#include "rawpath.h"

#include <cstdint>

namespace {

constexpr uint32_t kBase = 0x10FE00;  // + the byte (0x80..0xFF)

// Length of the well-formed UTF-8 sequence at s[i] (no overlong forms, no
// surrogates, nothing above U+10FFFF), or 0 when there is none.
size_t sequenceAt(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
  auto tail = [&](size_t k) { return (b(k) & 0xC0) == 0x80; };
  unsigned c = b(0);
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return tail(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    unsigned lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
    return b(1) >= lo && b(1) <= hi && tail(2) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    unsigned lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
    return b(1) >= lo && b(1) <= hi && tail(2) && tail(3) ? 4 : 0;
  }
  return 0;
}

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
    if (size_t n = sequenceAt(bytes, i)) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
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
    size_t n = sequenceAt(text, i);
    if (n == 4) {
      auto u = [&](size_t k) { return uint32_t(static_cast<unsigned char>(text[i + k])); };
      uint32_t cp = ((u(0) & 0x07) << 18) | ((u(1) & 0x3F) << 12) | ((u(2) & 0x3F) << 6) | (u(3) & 0x3F);
      if (cp >= kBase + 0x80 && cp <= kBase + 0xFF) {
        out += char(cp - kBase);
        i += 4;
        continue;
      }
    }
    size_t k = n ? n : 1;
    out.append(text.substr(i, k));
    i += k;
  }
  return out;
}
