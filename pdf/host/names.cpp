#include "names.h"

#include <cstring>

#include "paths.h"
#include "utf8.h"

namespace {

// Names are read with Windows' forms understood on every system: the page
// may hand over a name typed or dropped on either.
constexpr PathStyle kEither = PathStyle::windows;

// The code point at s[i] and its length; a byte that starts no well-formed
// sequence stands alone, as no character.
constexpr char32_t kNoCharacter = 0xFFFFFFFF;
size_t decodeAt(std::string_view s, size_t i, char32_t& cp) {
  if (size_t n = decodeUtf8(s, i, cp)) return n;
  cp = kNoCharacter;
  return 1;
}

// White space in the Unicode sense (the White_Space property).
bool unicodeSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string_view trimUnicodeSpace(std::string_view s) {
  for (;;) {
    if (s.empty()) return s;
    char32_t cp;
    size_t n = decodeAt(s, 0, cp);
    if (!unicodeSpace(cp)) break;
    s.remove_prefix(n);
  }
  for (;;) {
    if (s.empty()) return s;
    size_t start = s.size() - 1;  // back up to the lead byte of the last sequence
    while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) >> 6) == 2) start--;
    char32_t cp;
    size_t n = decodeAt(s, start, cp);
    if (start + n != s.size() || !unicodeSpace(cp)) break;
    s.remove_suffix(n);
  }
  return s;
}

bool forbiddenNameChar(unsigned char c) {
  return c < 0x20 || std::strchr("<>:\"/\\|?*", c) != nullptr;
}

// Windows gives these names to devices, whatever extension follows and
// with trailing spaces ignored: a copy named "NUL.pdf" would go to the
// device, not into a file. They are made safe on every system, since a
// copy written on Linux may be carried to Windows.
bool deviceName(std::string_view name) {
  std::string stem(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  static const char* const plain[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* p : plain)
    if (stem == p) return true;
  if (stem.size() < 4 || (stem.compare(0, 3, "COM") != 0 && stem.compare(0, 3, "LPT") != 0)) return false;
  std::string_view n = std::string_view(stem).substr(3);
  // COM1-COM9 and LPT1-LPT9, and the same with a superscript 1, 2 or 3.
  return (n.size() == 1 && n[0] >= '1' && n[0] <= '9') || n == "\xC2\xB9" || n == "\xC2\xB2" || n == "\xC2\xB3";
}

}  // namespace

bool hasExtension(std::string_view path, std::string_view ext) {
  for (size_t i = path.size(); i-- > 0;) {
    char c = path[i];
    if (isSeparator(c, kEither)) return false;
    if (c == '.') {
      std::string_view e = path.substr(i + 1);
      if (e.size() != ext.size()) return false;
      for (size_t k = 0; k < e.size(); k++)
        if (asciiLower(e[k]) != ext[k]) return false;
      return true;
    }
  }
  return false;
}

bool isPDF(std::string_view path) { return hasExtension(path, "pdf"); }

std::string cleanName(std::string_view name) {
  // The last element, in Windows' forms too (kEither).
  std::string_view s = name;
  while (!s.empty() && isSeparator(s.back(), kEither)) s.remove_suffix(1);
  s.remove_prefix(volumeLength(s, kEither));
  size_t cut = s.find_last_of("/\\");
  if (cut != std::string_view::npos) s.remove_prefix(cut + 1);
  std::string out(s.empty() ? std::string_view(".") : s);

  for (char& c : out)
    if (forbiddenNameChar(static_cast<unsigned char>(c))) c = '_';
  std::string_view t = trimUnicodeSpace(out);
  if (t.empty() || t == "." || t == "..") return "belge.pdf";
  std::string clean = deviceName(t) ? "_" : "";
  clean += t;
  return clean;
}
